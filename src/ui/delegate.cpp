#include "delegate.h"

#include "row_texts.h"
#include "tooltip.h"

#include "common/product.h"

#include <QAbstractItemView>
#include <QDir>
#include <QHelpEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QToolTip>

#include <algorithm>

namespace {

const int kStatusSize = 21;

// The image at `path` scaled to `size`, from the pixmap cache. The key holds
// the file's modification time and size, so a thumbnail written anew under
// the same path is read again; otherwise painting reads no file.
QPixmap cached_pixmap(const QString &path, const QSize &size)
{
    const QFileInfo info(path);
    const QString key = QStringLiteral("vellumark-row:%1:%2:%3:%4x%5")
                            .arg(path)
                            .arg(info.lastModified().toMSecsSinceEpoch())
                            .arg(info.size())
                            .arg(size.width())
                            .arg(size.height());
    QPixmap pixmap;
    if (QPixmapCache::find(key, &pixmap))
        return pixmap;
    const QImage image(path);
    if (image.isNull())
        return QPixmap();
    pixmap = QPixmap::fromImage(image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

// Draws the image at `path` scaled to fill `rect`; a missing image draws
// nothing.
void draw_image(QPainter *painter, const QRect &rect, const QString &path)
{
    if (path.isEmpty())
        return;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = cached_pixmap(path, (QSizeF(rect.size()) * ratio).toSize());
    if (!pixmap.isNull())
        painter->drawPixmap(rect, pixmap);
}

// Draws the share `done` of `total` as a ring filling clockwise from the
// top, over a light track, inside `rect`.
void draw_ring(QPainter *painter, const QRect &rect, int done, int total)
{
    const qreal width = 3;
    const QRectF ring = QRectF(rect).adjusted(width / 2 + 1, width / 2 + 1, -width / 2 - 1, -width / 2 - 1);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(0xE0, 0xE0, 0xE0), width));
    painter->drawEllipse(ring);
    if (done > 0) {
        // Angles in sixteenths of a degree, 90 degrees being the top.
        const int span = int(-360 * 16 * qint64(std::min(done, total)) / total);
        painter->setPen(QPen(QColor(0x42, 0x83, 0xDE), width, Qt::SolidLine, Qt::FlatCap));
        painter->drawArc(ring, 90 * 16, span);
    }
    painter->restore();
}

}  // namespace

DelegateWork::DelegateWork(QObject *parent, ItemDatas &itemDatas, std::function<bool()> converting)
    : QStyledItemDelegate(parent)
    , itemDatas(itemDatas)
    , converting(std::move(converting))
{
    movie = new QMovie(QStringLiteral(":/images/loading.gif"), QByteArray(), this);
    movie->setSpeed(50);
    movie->setScaledSize(QSize(25, 25));
    movie->start();
}

QRect DelegateWork::coverRect(const QRect &row)
{
    return QRect(row.x() + 25, row.y() + (row.height() - 60) / 2, 50, 60);
}

QRect DelegateWork::titleRect(const QRect &row)
{
    return QRect(row.x() + 110, row.y() + (row.height() - 25) / 2, row.width() - 310, 25);
}

QRect DelegateWork::authorIconRect(const QRect &row)
{
    return QRect(row.x() + 110, row.y() + row.height() - 40, 15, 15);
}

QRect DelegateWork::authorRect(const QRect &row)
{
    return QRect(row.x() + 130, row.y() + row.height() - 39, 115, 25);
}

QRect DelegateWork::statusRect(const QRect &row)
{
    return QRect(row.x() + row.width() - 129, row.y() + (row.height() - kStatusSize) / 2, kStatusSize,
                 kStatusSize);
}

QRect DelegateWork::progressTextRect(const QRect &row)
{
    // Between the title's end (w - 200) and the status place (w - 129).
    const QRect status = statusRect(row);
    return QRect(row.x() + row.width() - 196, status.y(), status.x() - 6 - (row.x() + row.width() - 196),
                 status.height());
}

QRect DelegateWork::removeRect(const QRect &row)
{
    return QRect(row.x() + row.width() - 88, row.y() + (row.height() - kStatusSize) / 2, kStatusSize,
                 kStatusSize);
}

void DelegateWork::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Background: the selection colour and the bottom line of the list's sheet.
    QStyledItemDelegate::paint(painter, option, index);

    const int row = index.row();
    if (row < 0 || row >= itemDatas.size())
        return;
    const ItemData &item = *itemDatas.at(row);
    const QRect &rect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setFont(option.font);

    draw_image(painter, coverRect(rect), item.cover);

    painter->setPen(QColor(0x00, 0x00, 0x00));
    const int flags = Qt::AlignLeft | Qt::TextSingleLine;
    const QRect title = titleRect(rect);
    painter->drawText(title, flags, option.fontMetrics.elidedText(item.title, Qt::ElideRight, title.width()));

    draw_image(painter, authorIconRect(rect), QStringLiteral(":/images/author.png"));
    const QRect author = authorRect(rect);
    painter->drawText(author, flags, option.fontMetrics.elidedText(item.author, Qt::ElideRight, author.width()));

    if (item.converting && item.inHand && item.pagesTotal > 0) {
        // The book in hand, once its pages are known: how much is written,
        // as a ring and in percent beside it.
        const QRect status = statusRect(rect);
        draw_ring(painter, status, item.pagesDone, item.pagesTotal);
        const QRect percent = progressTextRect(rect);
        painter->setPen(QColor(0x66, 0x66, 0x66));
        painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          QStringLiteral("%1 %").arg(qint64(item.pagesDone) * 100 / item.pagesTotal));
    } else if (item.converting) {
        // The animation is paused while nothing converts; a converting row
        // sets it going again.
        if (movie->state() == QMovie::NotRunning)
            movie->start();
        else if (movie->state() == QMovie::Paused)
            movie->setPaused(false);
        const QPixmap frame = movie->currentPixmap();
        if (!frame.isNull())
            painter->drawPixmap(statusRect(rect), frame);
    } else {
        draw_image(painter, statusRect(rect), item.status_icon());
    }

    if (!converting())
        draw_image(painter, removeRect(rect), QStringLiteral(":/images/trash.png"));

    painter->restore();
}

bool DelegateWork::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    const int row = index.row();
    if (row < 0 || row >= itemDatas.size() || itemDatas.at(row)->converting) {
        emit signalCursor(Qt::ArrowCursor);
        return false;
    }

    // Everything the handler needs from the record is read here: a click on
    // the remove icon takes the record out of the list.
    const ItemData item = *itemDatas.at(row);
    const QRect statusArea = statusRect(option.rect);
    const bool removable = !converting();
    const QRect removeArea = removeRect(option.rect);

    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();

        if (type == QEvent::MouseButtonRelease) {
            if (statusArea.contains(pos))
                emit signalStatus(row);
            else if (removable && removeArea.contains(pos))
                emit signalTrash(row);
        }

        QRect area;
        const QString tip = iconTip(item, option.rect, pos, &area);
        if (!tip.isEmpty()) {
            // The tip goes away when the cursor leaves the icon.
            QWidget *viewport = nullptr;
            if (const auto *view = qobject_cast<const QAbstractItemView *>(option.widget))
                viewport = view->viewport();
            QToolTip::showText(mouse->globalPosition().toPoint(), plain_tooltip(tip), viewport,
                               viewport ? area : QRect());
            emit signalCursor(Qt::PointingHandCursor);
            return true;
        }
    }

    emit signalCursor(Qt::ArrowCursor);
    return false;
}

bool DelegateWork::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                             const QModelIndex &index)
{
    // The base class shows the model's tooltip, and with none it hides the
    // tip on screen: an icon's tip would vanish while the pointer rests.
    const int row = index.row();
    if (event && view && event->type() == QEvent::ToolTip && row >= 0 && row < itemDatas.size()
        && itemDatas.at(row)->converting) {
        // A converting row tells how far its book has got, wherever the
        // pointer rests on it.
        QToolTip::showText(event->globalPos(), plain_tooltip(progressTip(*itemDatas.at(row))), view->viewport(),
                           option.rect);
        return true;
    }
    if (event && view && event->type() == QEvent::ToolTip && row >= 0 && row < itemDatas.size()
        && !itemDatas.at(row)->converting) {
        const ItemData &item = *itemDatas.at(row);
        QRect area;
        QString tip = iconTip(item, option.rect, event->pos(), &area);
        if (tip.isEmpty()) {
            area = titleRect(option.rect);
            area.setWidth(std::min(area.width(), option.fontMetrics.horizontalAdvance(item.title)));
            if (area.contains(event->pos()))
                tip = titleTip(item);
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), plain_tooltip(tip), view->viewport(), area);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QString DelegateWork::iconTip(const ItemData &item, const QRect &row, const QPoint &pos, QRect *area) const
{
    if (!converting() && removeRect(row).contains(pos)) {
        *area = removeRect(row);
        return ::tr("Remove the book");
    }
    if (!statusRect(row).contains(pos))
        return QString();
    *area = statusRect(row);
    if (item.status == ItemData::STATUS_OK)
        return ::tr("Click to explore converted book");
    if (item.status == ItemData::STATUS_FAILED)
        return row_failure_text(item);
    return QString();
}

QString DelegateWork::titleTip(const ItemData &item)
{
    return item.title + QLatin1Char('\n') + QDir::toNativeSeparators(item.filepath);
}

QString DelegateWork::progressTip(const ItemData &item)
{
    if (!item.inHand)
        return ::tr("Waiting to be converted");
    if (item.pagesTotal <= 0)
        return ::tr("Converting: reading the book");
    // The page being written; the last one once all are written.
    const int page = std::min(item.pagesDone + 1, item.pagesTotal);
    return ::tr("Converting: page %1 of %2").arg(page).arg(item.pagesTotal);
}
