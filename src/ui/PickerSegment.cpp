/*
 * Lets a screen reader meet a checkable tool button as a radio button. The constructor registers a
 * factory with QAccessible; Qt asks it for an interface by class name, and the interface reads
 * state, name and press action from the live button.
 */
#include "ui/PickerSegment.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <mutex>

namespace talvessa {

namespace {

class PickerSegmentAccessible : public QAccessibleWidget {
public:
    explicit PickerSegmentAccessible(PickerSegment* segment)
        : QAccessibleWidget(segment, QAccessible::RadioButton)
    {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.checkable = true;
        state.checked = segment()->isChecked();
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        // An explicit accessible name wins; otherwise the label serves without its mnemonic
        // marker, so "&Local" is announced as "Local".
        if (kind == QAccessible::Name && segment()->accessibleName().isEmpty())
            return QString(segment()->text()).remove(u'&');
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {pressAction()}; }

    void doAction(const QString& name) override
    {
        if (name == pressAction() && segment()->isEnabled())
            segment()->click();
    }

private:
    PickerSegment* segment() const { return static_cast<PickerSegment*>(widget()); }
};

QAccessibleInterface* segmentInterface(const QString& className, QObject* object)
{
    if (className == QLatin1String(PickerSegment::staticMetaObject.className()))
        return new PickerSegmentAccessible(static_cast<PickerSegment*>(object));
    // Null tells Qt to go on looking, so other widgets keep their own interfaces.
    return nullptr;
}

} // namespace

PickerSegment::PickerSegment(QWidget* parent)
    : QToolButton(parent)
{
    static std::once_flag installed;
    // Factories are global to the process, so one registration serves however many segments are
    // made.
    std::call_once(installed, [] { QAccessible::installFactory(segmentInterface); });
    setCheckable(true);
}

} // namespace talvessa
