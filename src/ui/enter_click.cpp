/*
 * An event filter turns Enter or Return on one button into click() and consumes the key. The
 * filter is the button's child, so Qt deletes both together.
 */
#include "enter_click.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>

namespace {

// Watches its button's key presses; it lives as the button's child.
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
        // Keypad Enter carries KeypadModifier, which is masked out; Ctrl+Return still fails the
        // test and passes through.
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        // Holding the key down clicks once.
        if (!key->isAutoRepeat() && button_->isEnabled())
            button_->click();
        return true;
    }

private:
    QAbstractButton *button_;
};

}  // namespace

void click_on_enter(QAbstractButton *button)
{
    new EnterClick(button);
}
