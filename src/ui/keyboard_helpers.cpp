/*
 * Two event filters, each installed on one widget and owned by it as a child, add keyboard
 * handling without subclassing the widget. One answers a key press on a button at once; the other
 * reacts to a label gaining focus by queuing a Tab key for it.
 */
#include "keyboard_helpers.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>

namespace {

// Consumes plain Enter and Return presses, and lets other keys and modified ones go on to the
// button.
class EnterClick : public QObject {
public:
    explicit EnterClick(QAbstractButton *button)
        : QObject(button)
        , button_(button)
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != button_ || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Auto-repeats are consumed without a click, so a held key cannot start the button's
        // action again.
        if (!key->isAutoRepeat() && button_->isEnabled())
            button_->click();
        return true;
    }

private:
    QAbstractButton *button_;
};

// Selects a link when Tab or Shift+Tab brings the focus; focus gained by a mouse click is left
// alone.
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
        QPointer<QLabel> label = label_;
        // Queued because this filter runs before the label has handled the FocusIn itself.
        QMetaObject::invokeMethod(
            label_,
            [label, key] {
                // By now the focus may have moved on, or a link may already be selected, and
                // another Tab would step past it.
                if (!label || !label->hasFocus() || label->hasSelectedText())
                    return;
                QKeyEvent tab(QEvent::KeyPress, key, Qt::NoModifier);
                QCoreApplication::sendEvent(label, &tab);
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    QLabel *label_;
};

}  // namespace

void click_on_enter(QAbstractButton *button)
{
    new EnterClick(button);
}

void links_by_keyboard(QLabel *label)
{
    // The flag also marks an earlier call, so calling twice installs one filter.
    if (label->textInteractionFlags() & Qt::LinksAccessibleByKeyboard)
        return;
    label->setTextInteractionFlags(label->textInteractionFlags() | Qt::LinksAccessibleByMouse
                                   | Qt::LinksAccessibleByKeyboard);
    new LinkFocus(label);
}
