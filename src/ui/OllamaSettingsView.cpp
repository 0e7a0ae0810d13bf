/*
 * Keeps a page of server fields and a model list in step with the settings object, which holds the
 * chosen values. Edits go to the settings, whose change signals come back to update the widgets; a
 * change of host or port also drops answers about the previous server. Fetching the models and
 * testing the connection run as coroutines: each start takes a new round number, and an answer is
 * shown only while its number is still current. The small setters store one piece of state and
 * update its widgets together, so state should change through them.
 */
#include "ui/OllamaSettingsView.h"

#include "embedding/OllamaService.h"
#include "embedding/ServerFailure.h"
#include "platform/Error.h"
#include "settings/OllamaSettings.h"
#include "settings/SettingKeys.h"
#include "ui/BusyIndicator.h"
#include "ui/ConnectionResultLabel.h"
#include "ui/ConnectionTestRow.h"
#include "ui/ExtraServersField.h"
#include "ui/FormLabels.h"
#include "ui/Icons.h"
#include "ui/ModelEntryDelegate.h"
#include "ui/PortField.h"
#include "ui/SettingsComboBox.h"
#include "ui/ToneLabel.h"
#include "workflow/ConnectionTests.h"

#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace talvessa {

namespace {

// The dimmed second text of a model entry: its size in decimal units, when
// the server gave one.
QString sizeText(const OllamaModel& model)
{
    if (!model.size)
        return {};
    // In an English locale 274302450 bytes become 274.3 MB, shown as (274.3 MB).
    const QString size = QLocale().formattedDataSize(*model.size, 1, QLocale::DataSizeSIFormat);
    if (size.isEmpty())
        return {};
    return QLatin1Char('(') + size + QLatin1Char(')');
}

// Turns an exception from the fetch into the failure's text, so the caller gets a value in both
// cases and needs no catch of its own.
QCoro::Task<std::variant<OllamaService::EmbeddingCatalogue, QString>> fetchModels(
    OllamaSettings& settings)
{
    OllamaService service(settings.baseURLSource());
    // Read before the wait: a failure is described with the address held when the fetch began,
    // even if a field has changed since. With no address an empty URL is passed on.
    const QUrl baseURL = settings.baseURL().value_or(QUrl());
    try {
        co_return co_await service.fetchEmbeddingCatalogue();
    } catch (...) {
        co_return describeServerFailure(std::current_exception(), baseURL);
    }
}

} // namespace

OllamaSettingsView::OllamaSettingsView(OllamaSettings& settings, QWidget* parent)
    : SettingsPage(QSize(400, 300), parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("ollamaSettingsView"));
    setWindowTitle(QStringLiteral("Ollama Settings"));
    auto* page = new QVBoxLayout(this);
    page->addWidget(pageTitle(QStringLiteral("Ollama Settings"), this));

    auto* server = new QGroupBox(QStringLiteral("Ollama Server"), this);
    auto* serverForm = new QFormLayout(server);
    m_host = new QLineEdit(server);
    m_host->setObjectName(QStringLiteral("hostField"));
    m_host->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_port = new PortField(server);
    m_port->setObjectName(QStringLiteral("portField"));
    serverForm->addRow(QStringLiteral("&Host"), m_host);
    m_hostError = new ToneLabel(ToneLabel::Tone::error, server);
    m_hostError->setObjectName(QStringLiteral("hostErrorLabel"));
    m_hostError->setWordWrap(true);
    useCaptionFont(m_hostError);
    m_hostError->setVisible(false);
    serverForm->addRow(QString(), m_hostError);
    serverForm->addRow(QStringLiteral("&Port"), m_port);
    m_portProblem = new ToneLabel(ToneLabel::Tone::error, server);
    m_portProblem->setObjectName(QStringLiteral("portProblemLabel"));
    m_portProblem->setWordWrap(true);
    useCaptionFont(m_portProblem);
    m_portProblem->setVisible(false);
    serverForm->addRow(QString(), m_portProblem);
    m_extraServers = new ExtraServersField(m_settings, server);
    auto* extraLabel = new QLabel(QStringLiteral("E&xtra Servers"), server);
    extraLabel->setBuddy(m_extraServers->editor());
    extraLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    serverForm->addRow(extraLabel, m_extraServers);
    page->addWidget(server);

    auto* modelSection = new QGroupBox(QStringLiteral("Embedding Model"), this);
    auto* modelForm = new QFormLayout(modelSection);
    auto* modelRow = new QHBoxLayout;
    m_modelBox = new SettingsComboBox(modelSection);
    m_modelBox->setObjectName(QStringLiteral("modelBox"));
    m_modelBox->setItemDelegate(new ModelEntryDelegate(m_modelBox));
    m_refreshButton = new QToolButton(modelSection);
    m_refreshButton->setObjectName(QStringLiteral("refreshButton"));
    m_refreshButton->setAutoRaise(true);
    m_refreshButton->setIcon(Icons::refresh());
    m_refreshButton->setToolTip(QStringLiteral("Refresh available models"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh available models"));
    m_refreshButton->setShortcut(QKeySequence::Refresh);
    // Reachable with Tab like every other control on the page.
    m_refreshButton->setFocusPolicy(Qt::StrongFocus);
    m_refreshBusy = new BusyIndicator(modelSection);
    m_refreshBusy->setObjectName(QStringLiteral("refreshBusyIndicator"));
    m_refreshBusy->setVisible(false);
    modelRow->addWidget(m_modelBox, 1);
    modelRow->addWidget(m_refreshButton);
    modelRow->addWidget(m_refreshBusy);
    auto* modelLabel = new QLabel(QStringLiteral("&Model"), modelSection);
    modelLabel->setBuddy(m_modelBox);
    modelForm->addRow(modelLabel, modelRow);
    m_fetchErrorLabel = new ToneLabel(ToneLabel::Tone::error, modelSection);
    m_fetchErrorLabel->setObjectName(QStringLiteral("fetchErrorLabel"));
    m_fetchErrorLabel->setWordWrap(true);
    m_fetchErrorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    useCaptionFont(m_fetchErrorLabel);
    m_fetchErrorLabel->setVisible(false);
    modelForm->addRow(QString(), m_fetchErrorLabel);
    m_modelCount = new ToneLabel(modelSection);
    m_modelCount->setObjectName(QStringLiteral("modelCountLabel"));
    useCaptionFont(m_modelCount);
    m_modelCount->setVisible(false);
    modelForm->addRow(QString(), m_modelCount);
    page->addWidget(modelSection);
    alignFormLabels({this});

    m_testSection = new QGroupBox(this);
    m_testSection->setObjectName(QStringLiteral("testSection"));
    auto* testSectionLayout = new QHBoxLayout(m_testSection);
    auto* testRow = new ConnectionTestRow(m_testSection);
    m_testButton = testRow->button();
    m_testBusy = testRow->busyIndicator();
    m_resultLabel = testRow->resultLabel();
    testSectionLayout->addWidget(testRow);
    // Stays hidden until setFetchError() gets a failure and showErrors() reveals it.
    m_testSection->setVisible(false);
    page->addWidget(m_testSection);
    page->addStretch(1);

    // Only a host alone is taken; anything else stays in the field, refused.
    connect(m_host, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The parse serves only as a check: a QString in the variant is the reason for refusal,
        // otherwise the text as typed goes to the settings. While refused text stands in the
        // field, it is not passed on, and a refresh or test uses the host the settings still hold.
        const auto parsed =
            settingkeys::parse(settingkeys::definition(SettingKey::ollamaHost), text);
        const QString* refusal = std::get_if<QString>(&parsed);
        m_hostError->setText(refusal ? *refusal : QString());
        m_hostError->setVisible(refusal != nullptr);
        if (!refusal)
            m_settings.setHost(text);
    });
    connect(m_port, &PortField::valueEdited, &m_settings, &OllamaSettings::setPort);
    connect(m_port, &PortField::problemChanged, this, [this](const QString& problem) {
        m_portProblem->setText(problem);
        m_portProblem->setVisible(!problem.isEmpty());
    });
    // activated fires for the user's choice only, so setModels() and showSelection() can change
    // the current row without writing to the settings.
    connect(m_modelBox, &QComboBox::activated, this, [this](int index) {
        // Only a model is a choice; the placeholder stands for none.
        const QString model = m_modelBox->itemData(index).toString();
        if (model.isEmpty())
            showSelection();
        else
            m_settings.setSelectedModel(model);
    });
    connect(m_refreshButton, &QToolButton::clicked, this, &OllamaSettingsView::refreshModels);
    // Enter loads the model list from the server just named.
    setEnterAction([this] { refreshOnEnter(); });
    connect(m_testButton, &QPushButton::clicked, this, &OllamaSettingsView::runConnectionTest);

    connect(&m_settings, &OllamaSettings::hostChanged, this, [this] {
        // While the user types, the settings echo the same text; setting it again would throw the
        // cursor to the end of the field.
        if (m_host->text() != m_settings.host())
            m_host->setText(m_settings.host());
        forgetOutcomes();
        refreshEnabled();
    });
    connect(&m_settings, &OllamaSettings::portChanged, this, [this] {
        m_port->setValue(m_settings.port());
        forgetOutcomes();
    });
    connect(&m_settings, &OllamaSettings::selectedModelChanged, this,
            &OllamaSettingsView::showSelection);

    // setText() does not emit textEdited, so filling the field does not write the host back or
    // check it.
    m_host->setText(m_settings.host());
    m_port->setValue(m_settings.port());
    setModels({});
}

void OllamaSettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, such as a restore after minimising, and
    // load nothing. An empty list also follows a failed fetch or one without models, so showing
    // the page again then tries once more.
    if (!event->spontaneous() && m_models.isEmpty() && !m_settings.host().isEmpty())
        refreshModels();
}

void OllamaSettingsView::refreshOnEnter()
{
    if (m_refreshButton->isEnabled())
        refreshModels();
}

// What the page said about another server no longer holds.
void OllamaSettingsView::forgetOutcomes()
{
    // A fetch started as round 3 finds the counter at 4 and is dropped. Its answer then never
    // reaches the code that ends the busy state, so both busy states are ended here. The model
    // list and the offer of a test are left as they are.
    ++m_fetchRound;
    ++m_testRound;
    setFetching(false);
    setTesting(false);
    setFetchError(std::nullopt);
    setResult(std::nullopt);
}

void OllamaSettingsView::refreshModels()
{
    setFetching(true);
    setFetchError(std::nullopt);
    setResult(std::nullopt);
    m_modelCount->setVisible(false);
    // Taken after the increment, so a second refresh outdates the first and only the latest answer
    // is shown.
    const quint64 round = ++m_fetchRound;
    // Pages closed meanwhile drop the outcomes of their jobs.
    QCoro::connect(fetchModels(m_settings), this, [this, round](FetchOutcome outcome) {
        if (round == m_fetchRound)
            showFetchOutcome(std::move(outcome));
    });
}

void OllamaSettingsView::showFetchOutcome(FetchOutcome outcome)
{
    // A failure empties the list but leaves the chosen model in the settings, so a server that is
    // down for a while does not cost the user the choice.
    if (const QString* failure = std::get_if<QString>(&outcome)) {
        setFetchError(*failure);
        setModels({});
        setFetching(false);
        return;
    }
    auto catalogue = std::get<OllamaService::EmbeddingCatalogue>(std::move(outcome));
    QList<OllamaModel> models = std::move(catalogue.models);
    // A copy, since the choice may be cleared below while the message still has to name it.
    const QString selected = m_settings.selectedModel();
    const auto named = [&](const OllamaModel& model) { return isSameModel(model.name, selected); };
    bool offered = std::any_of(models.cbegin(), models.cend(), named);
    // A model whose check failed may well embed: a saved choice of it stays,
    // and stays choosable.
    const auto unchecked =
        std::find_if(catalogue.unchecked.cbegin(), catalogue.unchecked.cend(), named);
    if (!offered && !selected.isEmpty() && unchecked != catalogue.unchecked.cend()) {
        models.append(*unchecked);
        offered = true;
    }
    // The list is filled before a lost choice is cleared, so showSelection(), run by the settings'
    // change signal, works on the new rows.
    setModels(std::move(models));
    // Cleared as designed, but said: the choice does not just vanish.
    const bool lost = !offered && !selected.isEmpty();
    if (!offered)
        m_settings.setSelectedModel(QString());
    // models has been moved from, so the count comes from m_models. A kept unchecked model counts
    // too: two offered and one kept give "Found 3 models".
    const auto found = m_models.size();
    QString count =
        found == 1 ? QStringLiteral("Found 1 model") : QStringLiteral("Found %1 models").arg(found);
    if (lost)
        count += QStringLiteral(". The model \"%1\" chosen before is not among them: choose "
                                "another, or get it with \"ollama pull %1\".")
                     .arg(selected);
    m_modelCount->setText(count);
    m_modelCount->setWordWrap(true);
    m_modelCount->setVisible(true);
    setFetching(false);
}

void OllamaSettingsView::runConnectionTest()
{
    setTesting(true);
    setResult(std::nullopt);
    // This counter is separate from the fetch's, so starting a refresh does not make a running
    // test's answer stale.
    const quint64 round = ++m_testRound;
    QCoro::connect(testOllamaConnection(m_settings), this,
                   [this, round](const ConnectionTestResult& result) {
                       if (round == m_testRound)
                           showTestResult(result);
                   });
}

void OllamaSettingsView::showTestResult(const ConnectionTestResult& result)
{
    setResult(result);
    if (result.connected()) {
        refreshModels();
        // The refresh starts afresh; the success it follows stays in view.
        setResult(result);
    }
    setTesting(false);
}

void OllamaSettingsView::setFetching(bool fetching)
{
    m_fetching = fetching;
    // The busy indicator takes the button's place in the row. refreshEnabled() also disables the
    // button, which is what stops Enter from starting a second fetch.
    m_refreshButton->setVisible(!fetching);
    m_refreshBusy->setVisible(fetching);
    refreshEnabled();
}

void OllamaSettingsView::setTesting(bool testing)
{
    m_testing = testing;
    m_testBusy->setVisible(testing);
    refreshEnabled();
}

void OllamaSettingsView::setResult(std::optional<ConnectionTestResult> result)
{
    m_result = std::move(result);
    m_resultLabel->setResult(m_result);
    showErrors();
}

void OllamaSettingsView::setFetchError(std::optional<QString> error)
{
    m_fetchError = std::move(error);
    m_fetchErrorLabel->setText(m_fetchError.value_or(QString()));
    // Set on the first failure and not reset when the error is cleared, so the test section does
    // not vanish when a retry starts.
    if (m_fetchError)
        m_testOffered = true;
    showErrors();
}

void OllamaSettingsView::showErrors()
{
    // A test that failed with the refresh's own text says it once, beside
    // the button that was pressed.
    const bool repeated =
        m_fetchError && m_result && !m_result->connected() && m_result->text() == *m_fetchError;
    m_fetchErrorLabel->setVisible(m_fetchError.has_value() && !repeated);
    m_testSection->setVisible(m_testOffered);
}

void OllamaSettingsView::setModels(QList<OllamaModel> models)
{
    m_models = std::move(models);
    // Rows are rebuilt from nothing: the placeholder is row 0 and model i is row i + 1.
    m_modelBox->clear();
    m_modelBox->addItem(QStringLiteral("Select a model..."), QString());
    // Shown while no model is chosen, but never chosen itself: the keys and
    // the wheel pass over a disabled entry, and the list will not take it.
    if (auto* entries = qobject_cast<QStandardItemModel*>(m_modelBox->model()))
        entries->item(0)->setEnabled(false);
    for (const OllamaModel& model : m_models) {
        // The name is stored as data too, as choosing and finding an entry go by the data and not
        // by the displayed text.
        m_modelBox->addItem(model.name, model.name);
        m_modelBox->setItemData(m_modelBox->count() - 1, sizeText(model),
                                ModelEntryDelegate::secondaryTextRole);
    }
    showSelection();
    refreshEnabled();
}

void OllamaSettingsView::showSelection()
{
    // A remembered model the list does not hold shows no entry as chosen.
    const QString selected = m_settings.selectedModel();
    // Nothing chosen shows the placeholder, whose data is empty.
    int index = selected.isEmpty() ? m_modelBox->findData(selected) : -1;
    // Stops at the first match. With rows placeholder, A and B and B selected, i reaches 2 and
    // index becomes 2; with no match it stays -1 and the box shows no entry.
    for (int i = 0; i < m_modelBox->count() && index < 0 && !selected.isEmpty(); ++i) {
        if (isSameModel(m_modelBox->itemData(i).toString(), selected))
            index = i;
    }
    m_modelBox->setCurrentIndex(index);
}

void OllamaSettingsView::refreshEnabled()
{
    const bool hasHost = !m_settings.host().isEmpty();
    // Fixed services lock the choice of model, but refresh and test stay usable: they depend on
    // the host and on their own running job.
    m_modelBox->setEnabled(!m_models.isEmpty() && !servicesFixed());
    m_refreshButton->setEnabled(!m_fetching && hasHost);
    m_testButton->setEnabled(!m_testing && hasHost);
}

void OllamaSettingsView::refreshFields()
{
    m_host->setEnabled(!servicesFixed());
    m_port->setEnabled(!servicesFixed());
    m_extraServers->setEnabled(!servicesFixed());
    // The model box is handled there because it also depends on the list; the call makes it follow
    // a change of servicesFixed() like the fields above.
    refreshEnabled();
}

} // namespace talvessa
