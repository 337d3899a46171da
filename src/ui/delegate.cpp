#include "delegate.h"

#include "model_work.h"
#include "row_layout.h"
#include "row_progress.h"
#include "tooltip.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QToolTip>

#include <algorithm>

namespace {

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

using namespace row_layout;

DelegateWork::DelegateWork(QObject *parent)
    : QStyledItemDelegate(parent)
{
}

void DelegateWork::setBusyFrame(const QPixmap &frame)
{
    busyFrame_ = frame;
}

void DelegateWork::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Background: the selection colour and the bottom line of the list's sheet.
    QStyledItemDelegate::paint(painter, option, index);

    if (!index.isValid())
        return;
    const QRect &rect = option.rect;

    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->setFont(option.font);

    draw_image(painter, coverRect(rect), index.data(ModelWork::CoverRole).toString());

    painter->setPen(QColor(0x00, 0x00, 0x00));
    const int flags = Qt::AlignLeft | Qt::TextSingleLine;
    const QRect title = titleRect(rect);
    painter->drawText(title, flags,
                      option.fontMetrics.elidedText(index.data(ModelWork::TitleRole).toString(), Qt::ElideRight,
                                                    title.width()));

    draw_image(painter, authorIconRect(rect), QStringLiteral(":/images/author.png"));
    const QRect author = authorRect(rect);
    painter->drawText(author, flags,
                      option.fontMetrics.elidedText(index.data(ModelWork::AuthorRole).toString(), Qt::ElideRight,
                                                    author.width()));

    const bool converting = index.data(ModelWork::ConvertingRole).toBool();
    const RowProgress progress = index.data(ModelWork::ProgressRole).value<RowProgress>();
    if (converting && progress.inHand && progress.total > 0) {
        // The book in hand, once its pages are known: how much is written,
        // as a ring and in percent beside it.
        const QRect status = statusRect(rect);
        draw_ring(painter, status, progress.done, progress.total);
        const QRect percent = progressTextRect(rect);
        painter->setPen(QColor(0x66, 0x66, 0x66));
        painter->drawText(percent, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                          QStringLiteral("%1 %").arg(qint64(progress.done) * 100 / progress.total));
    } else if (converting) {
        if (!busyFrame_.isNull())
            painter->drawPixmap(statusRect(rect), busyFrame_);
    } else {
        draw_image(painter, statusRect(rect), index.data(ModelWork::StatusIconRole).toString());
    }

    if (index.data(ModelWork::RemovableRole).toBool())
        draw_image(painter, removeRect(rect), QStringLiteral(":/images/trash.png"));

    painter->restore();
}

bool DelegateWork::editorEvent(QEvent *event, QAbstractItemModel *, const QStyleOptionViewItem &option,
                               const QModelIndex &index)
{
    const int row = index.row();
    if (!index.isValid() || index.data(ModelWork::ConvertingRole).toBool()) {
        emit signalCursor(Qt::ArrowCursor);
        return false;
    }

    // Everything the handler needs from the row is read here: a click on
    // the remove icon takes the row out of the list.
    const QRect statusArea = statusRect(option.rect);
    const bool removable = index.data(ModelWork::RemovableRole).toBool();
    const QRect removeArea = removeRect(option.rect);

    const QEvent::Type type = event->type();
    if (type == QEvent::MouseMove || type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
        || type == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();

        QRect area;
        const QString tip = iconTip(index, option.rect, pos, &area);

        if (type == QEvent::MouseButtonRelease) {
            if (statusArea.contains(pos))
                emit signalStatus(row);
            else if (removable && removeArea.contains(pos))
                emit signalTrash(row);
        }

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
    if (event && view && event->type() == QEvent::ToolTip && index.isValid()) {
        if (index.data(ModelWork::ConvertingRole).toBool()) {
            // A converting row tells how far its book has got, wherever the
            // pointer rests on it.
            QToolTip::showText(event->globalPos(),
                               plain_tooltip(progressTip(index.data(ModelWork::ProgressRole).value<RowProgress>())),
                               view->viewport(), option.rect);
            return true;
        }
        QRect area;
        QString tip = iconTip(index, option.rect, event->pos(), &area);
        if (tip.isEmpty()) {
            const QString title = index.data(ModelWork::TitleRole).toString();
            area = titleRect(option.rect);
            area.setWidth(std::min(area.width(), option.fontMetrics.horizontalAdvance(title)));
            if (area.contains(event->pos()))
                tip = titleTip(title, index.data(ModelWork::FilePathRole).toString());
        }
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), plain_tooltip(tip), view->viewport(), area);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QString DelegateWork::iconTip(const QModelIndex &index, const QRect &row, const QPoint &pos, QRect *area)
{
    if (index.data(ModelWork::RemovableRole).toBool() && removeRect(row).contains(pos)) {
        *area = removeRect(row);
        return removeTip();
    }
    if (!statusRect(row).contains(pos))
        return QString();
    *area = statusRect(row);
    return statusTip(index.data(ModelWork::StatusRole).toInt(), index.data(ModelWork::FailureTextRole).toString());
}
