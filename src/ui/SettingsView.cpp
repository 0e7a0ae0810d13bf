/*
 * Builds the MySQL form and keeps it in step with a MySQLSettings object it does not own. An edit
 * by the user calls a setter there, and the settings' change signals lead back to showSettings(),
 * which fills the widgets again. A typed password takes a longer path: it is used at once but
 * handed over for storing later, by storeTypedPassword(). The connection test runs asynchronously;
 * m_testing admits one at a time and keeps the button disabled until the result arrives.
 */
#include "ui/SettingsView.h"

#include "settings/MySQLSettings.h"
#include "ui/BusyIndicator.h"
#include "ui/ConnectionResultLabel.h"
#include "ui/ConnectionTestRow.h"
#include "ui/FormLabels.h"
#include "ui/PortField.h"
#include "ui/SettingsComboBox.h"
#include "ui/ToneLabel.h"
#include "workflow/ConnectionTests.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace talvessa {

namespace {

// What the chosen mode does, in the words of someone who waits for it.
QString uploadModeNote(UploadMode mode)
{
    // The exact mode leaves the switch for the return below it, which also gives every path out of
    // the function a text.
    switch (mode) {
    case UploadMode::exact:
        break;
    case UploadMode::fast:
        return QStringLiteral(
            "Records are embedded 32 at a time, two requests at once, and stored 32 rows per "
            "transaction: several times faster. The vectors are scaled to length 1, which "
            "leaves search by cosine similarity unchanged.");
    }
    return QStringLiteral("Each record is embedded with a request of its own and stored with a "
                          "statement of its own, one after the other: the slower way, with the "
                          "vectors exactly as the server gives them.");
}

} // namespace

namespace {

QLineEdit* textField(const QString& name, QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    // The name is also a lookup key: SettingsWindow finds "hostField" by it to give that field the
    // first focus.
    field->setObjectName(name);
    return field;
}

// Shows `text` unless the field already holds it, so the cursor stays put
// while the user types.
void showText(QLineEdit* field, const QString& text)
{
    // QLineEdit::setText moves the cursor to the end even when the text is the same. A keystroke
    // in the middle of a host name comes back here through hostChanged, and the next letter would
    // land in the wrong place.
    if (field->text() != text)
        field->setText(text);
}

} // namespace

// Widgets are built first, then connected, then filled, because the slots and showSettings() use
// the member pointers without checking them. The size given to the base is the floor for
// minimumSizeHint().
SettingsView::SettingsView(MySQLSettings& settings, QWidget* parent)
    : SettingsPage(QSize(400, 350), parent)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("settingsView"));
    setWindowTitle(QStringLiteral("MySQL Settings"));
    auto* page = new QVBoxLayout(this);
    // The title must stay the first item of a box layout: SettingsPage::setServicesFixed() inserts
    // its note at index 1, directly below it.
    page->addWidget(pageTitle(QStringLiteral("MySQL Settings"), this));

    // Labels carry mnemonics (Alt+letter) that move the focus to their field.
    auto* server = new QGroupBox(QStringLiteral("MySQL Server"), this);
    auto* serverForm = new QFormLayout(server);
    m_host = textField(QStringLiteral("hostField"), server);
    m_host->setInputMethodHints(Qt::ImhUrlCharactersOnly);
    m_port = new PortField(server);
    m_port->setObjectName(QStringLiteral("portField"));
    serverForm->addRow(QStringLiteral("&Host"), m_host);
    serverForm->addRow(QStringLiteral("&Port"), m_port);
    m_portProblem = new ToneLabel(ToneLabel::Tone::error, server);
    m_portProblem->setObjectName(QStringLiteral("portProblemLabel"));
    m_portProblem->setWordWrap(true);
    useCaptionFont(m_portProblem);
    // Stays hidden until the port field reports a problem, and hides again when the reported text
    // is empty.
    m_portProblem->setVisible(false);
    serverForm->addRow(QString(), m_portProblem);
    m_requireTls = new QCheckBox(QStringLiteral("Require T&LS"), server);
    m_requireTls->setObjectName(QStringLiteral("requireTlsBox"));
    serverForm->addRow(QString(), m_requireTls);
    auto* caRow = new QHBoxLayout();
    m_caFile = textField(QStringLiteral("tlsCaField"), server);
    m_caFile->setPlaceholderText(QStringLiteral("System certificates only"));
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), server);
    // Kept as a member so that refreshFields() can disable the button together with the path
    // field.
    m_caBrowse = browse;
    browse->setObjectName(QStringLiteral("tlsCaBrowseButton"));
    caRow->addWidget(m_caFile, 1);
    caRow->addWidget(browse);
    // The field side of this row is a layout, and QFormLayout sets a buddy only for a widget.
    // Without setBuddy() below, Alt+A would not reach the path field.
    auto* caLabel = new QLabel(QStringLiteral("C&A Certificates"), server);
    caLabel->setBuddy(m_caFile);
    serverForm->addRow(caLabel, caRow);
    page->addWidget(server);

    auto* database = new QGroupBox(QStringLiteral("Database"), this);
    auto* databaseForm = new QFormLayout(database);
    m_database = textField(QStringLiteral("databaseField"), database);
    m_vectorDialect = new SettingsComboBox(database);
    m_vectorDialect->setObjectName(QStringLiteral("vectorDialectBox"));
    const std::pair<VectorDialect, QString> dialects[] = {
        {VectorDialect::automatic, QStringLiteral("Automatic (what the server accepts)")},
        {VectorDialect::f32, QStringLiteral("VECTOR(768,F32)")},
        {VectorDialect::mariadb, QStringLiteral("MariaDB VECTOR")},
        {VectorDialect::mysql, QStringLiteral("MySQL VECTOR")},
        {VectorDialect::json, QStringLiteral("JSON (any server)")},
    };
    // Each item carries the dialect's name as its data. Choices are read and shown through that
    // name, never through the position, so labels and order can change without altering what is
    // chosen.
    for (const auto& [dialect, label] : dialects)
        m_vectorDialect->addItem(label, vectorDialectName(dialect));
    databaseForm->addRow(QStringLiteral("&Database Name"), m_database);
    databaseForm->addRow(QStringLiteral("&Vector Columns"), m_vectorDialect);
    m_uploadMode = new SettingsComboBox(database);
    m_uploadMode->setObjectName(QStringLiteral("uploadModeBox"));
    // The data must come from uploadModeName(): showSettings() searches for exactly that name, and
    // the activated handler turns it back into a mode.
    m_uploadMode->addItem(QStringLiteral("Exact"), uploadModeName(UploadMode::exact));
    m_uploadMode->addItem(QStringLiteral("Fast"), uploadModeName(UploadMode::fast));
    m_uploadModeNote = new QLabel(database);
    m_uploadModeNote->setObjectName(QStringLiteral("uploadModeNote"));
    m_uploadModeNote->setWordWrap(true);
    databaseForm->addRow(QStringLiteral("Upload &Mode"), m_uploadMode);
    databaseForm->addRow(QString(), m_uploadModeNote);
    m_replaceMode = new SettingsComboBox(database);
    m_replaceMode->setObjectName(QStringLiteral("replaceModeBox"));
    m_replaceMode->addItem(QStringLiteral("Empty it, then fill it"),
                           replaceModeName(ReplaceMode::clear));
    m_replaceMode->addItem(QStringLiteral("Fill a new one beside it, then swap"),
                           replaceModeName(ReplaceMode::swap));
    m_replaceMode->setToolTip(
        QStringLiteral("With a swap the old table stays readable during the upload and "
                       "untouched after a cancel or a failure"));
    databaseForm->addRow(QStringLiteral("Replace &Table"), m_replaceMode);
    page->addWidget(database);

    auto* authentication = new QGroupBox(QStringLiteral("Authentication"), this);
    auto* authenticationForm = new QFormLayout(authentication);
    m_username = textField(QStringLiteral("usernameField"), authentication);
    m_username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    m_password = textField(QStringLiteral("passwordField"), authentication);
    m_password->setEchoMode(QLineEdit::Password);
    // Hints for input methods such as on-screen keyboards: the text is hidden and should not be
    // kept in their dictionaries. The masking on screen comes from the echo mode.
    m_password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData);
    authenticationForm->addRow(QStringLiteral("&Username"), m_username);
    authenticationForm->addRow(QStringLiteral("Pass&word"), m_password);
    m_passwordNotice = new ToneLabel(ToneLabel::Tone::error, authentication);
    m_passwordNotice->setText(QStringLiteral("The password could not be saved in the system "
                                             "credential store; it is kept for this session "
                                             "only."));
    m_passwordNotice->setObjectName(QStringLiteral("passwordNotice"));
    m_passwordNotice->setWordWrap(true);
    // The text is fixed; only the visibility changes, with each passwordWriteFinished. A later
    // write that succeeds hides the notice again.
    m_passwordNotice->hide();
    authenticationForm->addRow(QString(), m_passwordNotice);
    page->addWidget(authentication);
    // Aligns this page by itself, so it also looks right outside SettingsWindow, which aligns it
    // again together with the other page.
    alignFormLabels({this});

    auto* testRow = new ConnectionTestRow(this);
    m_testButton = testRow->button();
    m_busy = testRow->busyIndicator();
    m_resultLabel = testRow->resultLabel();
    page->addWidget(testRow);
    page->addStretch(1);

    // textEdited, unlike textChanged, is not emitted by setText(). Filling the fields in
    // showSettings() therefore does not write back to the settings. The check box's clicked and
    // the combo boxes' activated are chosen for the same reason.
    connect(m_host, &QLineEdit::textEdited, &m_settings, &MySQLSettings::setHost);
    connect(m_port, &PortField::valueEdited, &m_settings, &MySQLSettings::setPort);
    connect(m_port, &PortField::problemChanged, this, [this](const QString& problem) {
        m_portProblem->setText(problem);
        m_portProblem->setVisible(!problem.isEmpty());
    });
    connect(m_database, &QLineEdit::textEdited, &m_settings, &MySQLSettings::setDatabase);
    connect(m_username, &QLineEdit::textEdited, &m_settings, &MySQLSettings::setUsername);
    // Every keystroke takes effect at once, but the credential store is
    // written only once the user is done with the field (focus gone, Return,
    // or the window closed). A locked store asks to be unlocked, and its
    // prompt would take the rest of a password still being typed.
    connect(m_password, &QLineEdit::textEdited, this, &SettingsView::passwordTyped);
    // editingFinished can come twice for one entry, on Return and again on leaving the field;
    // m_passwordPending turns the second call into a no-op.
    connect(m_password, &QLineEdit::editingFinished, this, &SettingsView::storeTypedPassword);
    connect(&m_settings, &MySQLSettings::passwordWriteFinished, this,
            [this](bool stored) { m_passwordNotice->setVisible(!stored); });
    // The box knows two states only. A click sets required or preferred, and showSettings() ticks
    // it for required alone.
    connect(m_requireTls, &QCheckBox::clicked, this, [this](bool checked) {
        m_settings.setTlsMode(checked ? TlsMode::required : TlsMode::preferred);
    });
    connect(m_caFile, &QLineEdit::textEdited, &m_settings, &MySQLSettings::setTlsCaFile);
    connect(browse, &QPushButton::clicked, this, &SettingsView::chooseCaFile);
    connect(m_vectorDialect, &QComboBox::activated, this, [this](int index) {
        // A name that matches no dialect gives an empty optional and leaves the setting as it was.
        // The two handlers below work alike.
        if (const auto dialect = vectorDialectFromName(m_vectorDialect->itemData(index).toString()))
            m_settings.setVectorDialect(*dialect);
    });
    connect(m_uploadMode, &QComboBox::activated, this, [this](int index) {
        if (const auto mode = uploadModeFromName(m_uploadMode->itemData(index).toString()))
            m_settings.setUploadMode(*mode);
    });
    connect(m_replaceMode, &QComboBox::activated, this, [this](int index) {
        if (const auto mode = replaceModeFromName(m_replaceMode->itemData(index).toString()))
            m_settings.setReplaceMode(*mode);
    });
    connect(m_testButton, &QPushButton::clicked, this, &SettingsView::testConnection);
    // Enter anywhere on the page that does not take the key itself (the
    // vector column choice, the TLS check box) tests the connection.
    setEnterAction([this] { testConnection(); });

    // One loop can connect these because the signals share one member pointer type. Any change
    // refreshes the whole page, so a new setting shown here needs its signal in this list.
    for (auto signal : {&MySQLSettings::hostChanged, &MySQLSettings::portChanged,
                        &MySQLSettings::databaseChanged, &MySQLSettings::usernameChanged,
                        &MySQLSettings::passwordChanged, &MySQLSettings::vectorDialectChanged,
                        &MySQLSettings::tlsModeChanged, &MySQLSettings::tlsCaFileChanged,
                        &MySQLSettings::uploadModeChanged, &MySQLSettings::replaceModeChanged})
        connect(&m_settings, signal, this, &SettingsView::showSettings);
    connect(&m_settings, &MySQLSettings::isConfiguredChanged, this,
            &SettingsView::refreshTestButton);

    // The connections above report later changes only, so the first values are shown by hand.
    showSettings();
    refreshTestButton();
}

SettingsView::~SettingsView()
{
    // Saves a password whose field still has the focus. The settings object is used here, so it
    // must outlive the page.
    storeTypedPassword();
    // A focused field reports losing the focus while QWidget tears it down,
    // when this page is no SettingsView any more.
    m_password->disconnect(this);
}

void SettingsView::hideEvent(QHideEvent* event)
{
    // Turning to another tab or closing the window hides the page, so a pending password is stored
    // then and not only in the destructor.
    storeTypedPassword();
    QWidget::hideEvent(event);
}

void SettingsView::passwordTyped(const QString& password)
{
    // Puts the typed text into the settings at once, so a connection test started before the field
    // is left already uses it.
    m_settings.usePasswordForThisRun(password);
    m_passwordPending = true;
}

void SettingsView::storeTypedPassword()
{
    if (!m_passwordPending)
        return;
    // Cleared before the write: should the field lose the focus meanwhile, to a prompt for
    // example, the nested call returns early. Only another edit of the field sets the flag again.
    m_passwordPending = false;
    // passwordTyped() has already put the text into the settings, so their own value is passed on,
    // not the field's.
    m_settings.setPassword(m_settings.password());
}

// Runs after every change of a setting, including those made on this page, so it must be harmless
// to repeat.
void SettingsView::showSettings()
{
    showText(m_host, m_settings.host());
    m_port->setValue(m_settings.port());
    showText(m_database, m_settings.database());
    showText(m_username, m_settings.username());
    showText(m_password, m_settings.password());
    m_requireTls->setChecked(m_settings.tlsMode() == TlsMode::required);
    showText(m_caFile, m_settings.tlsCaFile());
    // findData() returns -1 for a name no item carries, and the box then shows no choice. A new
    // dialect needs an entry in the constructor's table too.
    m_vectorDialect->setCurrentIndex(
        m_vectorDialect->findData(vectorDialectName(m_settings.vectorDialect())));
    m_uploadMode->setCurrentIndex(m_uploadMode->findData(uploadModeName(m_settings.uploadMode())));
    // Follows the setting, not the box, so the note is also right when the mode was changed
    // elsewhere.
    m_uploadModeNote->setText(uploadModeNote(m_settings.uploadMode()));
    m_replaceMode->setCurrentIndex(
        m_replaceMode->findData(replaceModeName(m_settings.replaceMode())));
    // The tooltip depends on the single values, which can change while isConfigured() stays the
    // same; isConfiguredChanged alone would leave it outdated.
    refreshTestButton();
}

void SettingsView::refreshFields()
{
    // The upload mode is how this machine uploads, not where: always open.
    const bool editable = !servicesFixed();
    // The explicit element type lets pointers to different widget classes share one list. The
    // replacement choice is left out like the upload mode, and the test button has its own rule in
    // refreshTestButton().
    for (QWidget* field :
         std::initializer_list<QWidget*>{m_host, m_port, m_requireTls, m_caFile, m_caBrowse,
                                         m_database, m_vectorDialect, m_username, m_password})
        field->setEnabled(editable);
}

void SettingsView::chooseCaFile()
{
    // Opens at the current file. The result is empty after a cancel, which keeps the old path; a
    // chosen file reaches the field through tlsCaFileChanged.
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("Choose CA Certificates"), m_settings.tlsCaFile(),
        QStringLiteral("PEM certificates (*.pem *.crt);;All files (*)"));
    if (!file.isEmpty())
        m_settings.setTlsCaFile(file);
}

void SettingsView::refreshTestButton()
{
    // Needs both: no test running and complete settings. During a test with complete settings the
    // button is disabled with an empty tooltip.
    m_testButton->setEnabled(!m_testing && m_settings.isConfigured());
    // A disabled button says what it waits for.
    QStringList missing;
    if (m_settings.host().isEmpty())
        missing.append(QStringLiteral("a host"));
    if (m_settings.port() <= 0)
        missing.append(QStringLiteral("a port from 1 to 65535"));
    if (m_settings.database().isEmpty())
        missing.append(QStringLiteral("a database name"));
    if (m_settings.username().isEmpty())
        missing.append(QStringLiteral("a user name"));
    // With an empty host and port 0, the rest being filled in, this reads "Enter a host, a port
    // from 1 to 65535 to test the connection".
    m_testButton->setToolTip(missing.isEmpty()
                                 ? QString()
                                 : QStringLiteral("Enter ") + missing.join(QStringLiteral(", "))
                                       + QStringLiteral(" to test the connection"));
}

void SettingsView::testConnection()
{
    // Checked here too, not only by disabling the button, because Enter calls this method
    // directly.
    if (m_testing || !m_settings.isConfigured())
        return;
    setTesting(true);
    // Clears the previous outcome, so it does not stand beside a running test as if it were the
    // new one.
    setResult(std::nullopt);
    // A page closed meanwhile drops the result; the test still cleans up.
    QCoro::connect(testDatabaseConnection(m_settings), this,
                   [this](const ConnectionTestResult& result) {
                       // The result is set before the test counts as finished, so code that sees
                       // isTestingConnection() turn false already finds it.
                       setResult(result);
                       setTesting(false);
                   });
}

void SettingsView::setTesting(bool testing)
{
    // Set first, since refreshTestButton() reads it.
    m_testing = testing;
    m_busy->setVisible(testing);
    refreshTestButton();
}

void SettingsView::setResult(std::optional<ConnectionTestResult> result)
{
    m_result = std::move(result);
    // Passes the member, because the parameter has been moved from. An empty optional stands for
    // no result yet.
    m_resultLabel->setResult(m_result);
}

} // namespace talvessa
