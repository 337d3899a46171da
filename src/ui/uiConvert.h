// Book records, the list model and the controller of the book list.
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPoint>
#include <QString>

#include <memory>

class DelegateWork;
class QThread;
class QWidget;
class StackMain;
class UILoading;
class UIMain;
class ViewWork;

// One listed book. Records are shared (std::shared_ptr) between the
// controller's list, the model, the painter and a run's queue, so a record
// keeps its identity for as long as anything refers to it.
struct ItemData {
    static constexpr int STATUS_NORMAL = 0;  // not converted since it was added
    static constexpr int STATUS_OK = 1;      // the last conversion left a file at dstpath
    static constexpr int STATUS_FAILED = 2;  // the last conversion left no file at dstpath

    QString filepath;  // the EPUB file's path exactly as added
    QString title;
    QString author;
    QString cover = QStringLiteral(":/images/cover.png");
    int status = STATUS_NORMAL;
    QString dstpath;          // output PDF of the last conversion (may not exist)
    bool converting = false;  // set from a run's start until this book is done

    // Image of the status: empty for STATUS_NORMAL.
    QString status_icon() const;
};

using ItemDataPtr = std::shared_ptr<ItemData>;
using ItemDatas = QList<ItemDataPtr>;

Q_DECLARE_METATYPE(ItemDataPtr)

// List model over the controller's records. It serves only the rows' size;
// the painter draws the rows from the records. insertRows/removeRows only
// announce changes that the controller has made to the list itself.
class ModelWork : public QAbstractListModel {
    Q_OBJECT
public:
    ModelWork(QObject *parent, ItemDatas &itemDatas);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

private:
    ItemDatas &itemDatas;
};

// Controller of the book list and of conversion runs. Owns the records, the
// model, the row painter and the loading dialog.
class UIConvert : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool converting READ converting)
public:
    // Built once by the main window, after its layout exists.
    explicit UIConvert(UIMain *parent);

    // Record in the row of the selection model's current index, or null.
    ItemDataPtr current_item() const;
    // Shows `page`; without one, the list page when the list holds a record
    // and the drop page when it is empty.
    void set_current_page(QWidget *page = nullptr);
    // True while at least one record converts.
    bool converting() const;

    UIMain *uiMain;
    ItemDatas itemDatas;
    ViewWork *viewWork;
    StackMain *stackMain;
    QWidget *pageHome;
    QWidget *pageView;
    QList<QThread *> ths_works;  // running conversion workers
    ModelWork *modelWork;
    DelegateWork *delegateWork;
    UILoading *uiLoading;

signals:
    // One book read by an adding thread, and the batch's progress in percent.
    void signalDisplayMeta(ItemDataPtr item, double progress);

public slots:
    void slotCursor(Qt::CursorShape shape);
    void slotViewRepaint();
    // Row actions and adding; they do nothing yet.
    void slotStatus(int row);
    void slotTrash(int row);
    void slotDisplayMeta(ItemDataPtr item, double progress);
    void slotViewWorkMenu(const QPoint &pos);
};
