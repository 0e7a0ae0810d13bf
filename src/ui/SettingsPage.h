#pragma once

#include <QList>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <functional>

class QLabel;

namespace talvessa {

// What every page of the settings window does alike: it is never smaller than
// its rows need, so a small screen scrolls it instead of squeezing the rows;
// its form labels line up again when the font or style changes; and Enter,
// in one of its fields or on a control that does not take the key, runs the
// page's own action.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    QSize minimumSizeHint() const override;

    // For settings the user does not own (the demo's servers): `note`, at
    // the top of the page, says why the fields that name the servers are
    // read-only; the page's other choices stay open.
    void setServicesFixed(const QString& note);
    bool servicesFixed() const { return m_fixedNote != nullptr; }
    QLabel* fixedNote() const { return m_fixedNote; }

    // The pages of one window: their fields start at one x position, now
    // and after a change of font or style.
    static void alignTogether(const QList<SettingsPage*>& pages);

protected:
    SettingsPage(QSize smallest, QWidget* parent);

    // Call once the page's fields exist. The fields report Enter themselves:
    // some platform themes stop the key there.
    void setEnterAction(std::function<void()> action);

    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    // Enables the page's fields anew, as servicesFixed() allows.
    virtual void refreshFields() = 0;

private:
    QSize m_smallest;
    std::function<void()> m_enterAction;
    QLabel* m_fixedNote = nullptr;
    QList<QPointer<SettingsPage>> m_alignedWith;
};

} // namespace talvessa
