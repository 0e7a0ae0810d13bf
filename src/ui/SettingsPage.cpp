/*
 * Common base for pages of settings: it puts a floor under their size, shows the note that goes
 * with read-only server fields, aligns form labels across pages and leads Enter to one action per
 * page. The derived page supplies refreshFields(), which reads servicesFixed() to decide what
 * stays enabled.
 */
#include "ui/SettingsPage.h"

#include "ui/FormLabels.h"

#include <QBoxLayout>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace talvessa {

SettingsPage::SettingsPage(QSize smallest, QWidget* parent)
    : QWidget(parent)
    , m_smallest(smallest)
{}

QSize SettingsPage::minimumSizeHint() const
{
    // Takes the larger of each dimension: a hint of 380x500 with a floor of 400x350 gives 400x500.
    return QWidget::minimumSizeHint().expandedTo(m_smallest);
}

void SettingsPage::setServicesFixed(const QString& note)
{
    if (!m_fixedNote) {
        m_fixedNote = new QLabel(this);
        m_fixedNote->setObjectName(QStringLiteral("servicesFixedNote"));
        m_fixedNote->setWordWrap(true);
        // Under the page title, above every field it speaks of.
        if (auto* column = qobject_cast<QBoxLayout*>(layout()))
            column->insertWidget(1, m_fixedNote);
    }
    m_fixedNote->setText(note);
    // Comes after the label exists, since servicesFixed() tests only for that.
    refreshFields();
}

void SettingsPage::setEnterAction(std::function<void()> action)
{
    m_enterAction = std::move(action);
    for (QLineEdit* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::returnPressed, this, [this] { m_enterAction(); });
}

void SettingsPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::FontChange && event->type() != QEvent::StyleChange)
        return;
    // This page is listed first, so it aligns even alone; a destroyed page leaves a null QPointer
    // and is skipped.
    QList<QWidget*> pages{this};
    for (const QPointer<SettingsPage>& page : std::as_const(m_alignedWith)) {
        if (page && page != this)
            pages.append(page);
    }
    alignFormLabels(pages);
}

void SettingsPage::alignTogether(const QList<SettingsPage*>& pages)
{
    for (SettingsPage* page : pages)
        page->m_alignedWith = QList<QPointer<SettingsPage>>(pages.cbegin(), pages.cend());
    alignFormLabels(QList<QWidget*>(pages.cbegin(), pages.cend()));
}

void SettingsPage::keyPressEvent(QKeyEvent* event)
{
    if (isEnterKey(event)) {
        // A field reported it already.
        if (m_enterAction && !qobject_cast<QLineEdit*>(focusWidget()))
            m_enterAction();
        // Accepted even without an action, so the dialog does not press its default button.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace talvessa
