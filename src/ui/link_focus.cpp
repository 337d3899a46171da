/*
 * Makes a label's links reachable by Tab and selects one as soon as the label gets the focus that
 * way. The focus event only queues the work; the key press is sent from the event loop, after the
 * label has dealt with the event.
 */
#include "link_focus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

namespace {

// Watches its label's focus; it lives as the label's child.
class LinkFocus : public QObject {
public:
    explicit LinkFocus(QLabel *label)
        : QObject(label)
        , label_(label)
    {
        label->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != label_ || event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason)
            return false;
        // The label's own Tab handling moves to its next (or previous) link.
        const int key = reason == Qt::TabFocusReason ? Qt::Key_Tab : Qt::Key_Backtab;
        // Turns null if the label is deleted before the queued call runs.
        QPointer<QLabel> label = label_;
        QMetaObject::invokeMethod(
            label_,
            [label, key] {
                if (!label || !label->hasFocus() || label->hasSelectedText())
                    return;
                QKeyEvent tab(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(label, &tab);
            },
            Qt::QueuedConnection);
        // The event is only observed: the label must still receive its FocusIn.
        return false;
    }

private:
    QLabel *label_;
};

}  // namespace

void links_by_keyboard(QLabel *label)
{
    if (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard)
        return;
    // Adds to the flags already set, so selectable text stays selectable. Qt also gives the label
    // a strong focus policy for keyboard links.
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    new LinkFocus(label);
}
