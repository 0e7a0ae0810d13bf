/*
 * Builds the window that searches or verifies one table and shows the matches, the report and a
 * map of vectors. search() and verify() are coroutines of the same shape: new cancellation token,
 * busy state, services, awaited work, uploader shutdown, and then the widgets, if the window still
 * exists. m_busy keeps runs begun through startSearch() and startVerify() from overlapping. A
 * search stores its matches in m_matches, which the list and the row text both index, and starts
 * drawMap(), which goes on after the search has ended.
 */
#include "ui/SearchWindow.h"

#include "database/MySQLUploader.h"
#include "platform/Error.h"
#include "search/SearchError.h"
#include "search/SearchJson.h"
#include "search/SearchServices.h"
#include "search/TableSearch.h"
#include "search/TableVerify.h"
#include "search/VectorMapSvg.h"
#include "settings/MySQLSettings.h"
#include "settings/OllamaSettings.h"
#include "ui/BusyIndicator.h"
#include "ui/ToneLabel.h"
#include "ui/VectorMapView.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace talvessa {

QString SearchWindow::demoNote()
{
    return QStringLiteral("The demo's embedder is lexical: rows that share words with the query "
                          "score high, whatever they mean.");
}

// Both settings objects are held by reference and read again at the start of each run, so they
// must outlive the window.
SearchWindow::SearchWindow(MySQLSettings& mySQLSettings, OllamaSettings& ollamaSettings,
                           QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_mySQLSettings(mySQLSettings)
    , m_ollamaSettings(ollamaSettings)
    , m_resources(ResourceBundle::forApplication())
    , m_heading(new QLabel(this))
    , m_query(new QLineEdit(this))
    , m_k(new QSpinBox(this))
    , m_searchButton(new QPushButton(QStringLiteral("&Search"), this))
    , m_cancelButton(new QPushButton(QStringLiteral("Cancel"), this))
    , m_verifyButton(new QPushButton(QStringLiteral("&Verify Table"), this))
    , m_demoNote(new QLabel(demoNote(), this))
    , m_busyIndicator(new BusyIndicator(this))
    , m_status(new ToneLabel(this))
    , m_tabs(new QTabWidget(this))
    , m_results(new QTreeWidget(this))
    , m_rowText(new QPlainTextEdit(this))
    , m_copyButton(new QPushButton(QStringLiteral("&Copy Row"), this))
    , m_report(new QTextBrowser(this))
    , m_map(new VectorMapView(this))
    , m_mapLegend(new QLabel(this))
    , m_saveImageButton(new QPushButton(QStringLiteral("Save &Image..."), this))
{
    setObjectName(QStringLiteral("searchWindow"));
    resize(960, 620);

    m_heading->setObjectName(QStringLiteral("searchHeading"));
    QFont headingFont = m_heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.2);
    m_heading->setFont(headingFont);

    m_query->setObjectName(QStringLiteral("queryField"));
    m_query->setPlaceholderText(QStringLiteral("Text to search for"));
    m_query->setClearButtonEnabled(true);
    m_query->setAccessibleName(QStringLiteral("Text to search for"));
    auto* kLabel = new QLabel(QStringLiteral("&Results:"), this);
    m_k->setObjectName(QStringLiteral("kField"));
    // Bounds the `k` that startSearch() passes on; search() itself does not check it.
    m_k->setRange(1, 100);
    m_k->setValue(5);
    kLabel->setBuddy(m_k);
    m_searchButton->setObjectName(QStringLiteral("searchButton"));
    m_searchButton->setDefault(true);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_cancelButton->setVisible(false);
    m_verifyButton->setObjectName(QStringLiteral("verifyButton"));
    m_verifyButton->setToolTip(QStringLiteral("Check the row count, every vector, and sampled "
                                              "rows embedded again"));

    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(m_query, 1);
    queryRow->addWidget(kLabel);
    queryRow->addWidget(m_k);
    queryRow->addWidget(m_searchButton);
    queryRow->addWidget(m_cancelButton);
    queryRow->addSpacing(12);
    queryRow->addWidget(m_verifyButton);

    m_demoNote->setObjectName(QStringLiteral("demoNote"));
    m_demoNote->setWordWrap(true);
    m_demoNote->setVisible(false);
    m_busyIndicator->setVisible(false);
    m_status->setObjectName(QStringLiteral("statusLine"));
    m_status->setWordWrap(true);
    // Selectable text lets the user copy an error message out of the status line.
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_busyIndicator);
    statusRow->addWidget(m_status, 1);

    m_results->setObjectName(QStringLiteral("resultsList"));
    m_results->setHeaderLabels(
        {QStringLiteral("#"), QStringLiteral("Similarity"), QStringLiteral("Text")});
    m_results->setRootIsDecorated(false);
    m_results->setAllColumnsShowFocus(true);
    // The view may then measure one row and take its height for the rest.
    m_results->setUniformRowHeights(true);
    m_results->setAccessibleName(QStringLiteral("Results, by cosine similarity"));
    m_results->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    m_results->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_results->header()->setStretchLastSection(true);
    m_rowText->setObjectName(QStringLiteral("rowText"));
    m_rowText->setReadOnly(true);
    m_rowText->setPlaceholderText(QStringLiteral("The selected result's row"));
    m_rowText->setAccessibleName(QStringLiteral("The selected result's row"));
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    m_copyButton->setEnabled(false);

    auto* resultsPage = new QWidget(this);
    auto* resultsColumn = new QVBoxLayout(resultsPage);
    auto* resultsSplit = new QSplitter(Qt::Vertical, resultsPage);
    resultsSplit->addWidget(m_results);
    resultsSplit->addWidget(m_rowText);
    resultsSplit->setStretchFactor(0, 3);
    resultsSplit->setStretchFactor(1, 2);
    resultsColumn->addWidget(resultsSplit, 1);
    resultsColumn->addWidget(m_copyButton, 0, Qt::AlignRight);

    m_report->setObjectName(QStringLiteral("verifyReport"));
    m_report->setAccessibleName(QStringLiteral("Verify report"));
    m_report->setPlaceholderText(QStringLiteral("Verify Table checks the row count against the "
                                                "data set, every stored vector, and sampled rows "
                                                "embedded again and searched for."));

    m_tabs->setObjectName(QStringLiteral("searchTabs"));
    m_tabs->addTab(resultsPage, QStringLiteral("Results"));
    m_tabs->addTab(m_report, QStringLiteral("Verify"));

    auto* mapPage = new QWidget(this);
    auto* mapColumn = new QVBoxLayout(mapPage);
    mapColumn->addWidget(m_map, 1);
    m_mapLegend->setObjectName(QStringLiteral("mapLegend"));
    m_mapLegend->setWordWrap(true);
    // A general legend for the time before the first map; drawMap() replaces it with one that
    // gives the counts.
    m_mapLegend->setText(QStringLiteral("Grey: the table's vectors, taken evenly. Orange: the "
                                        "results by rank. Blue: the query. Axes: the first two "
                                        "principal components."));
    m_saveImageButton->setObjectName(QStringLiteral("saveImageButton"));
    // There is no map to save yet; drawMap() enables the button once one is drawn.
    m_saveImageButton->setEnabled(false);
    auto* mapRow = new QHBoxLayout;
    mapRow->addWidget(m_mapLegend, 1);
    mapRow->addWidget(m_saveImageButton, 0, Qt::AlignTop);
    mapColumn->addLayout(mapRow);

    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(m_tabs);
    split->addWidget(mapPage);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_heading);
    column->addLayout(queryRow);
    column->addWidget(m_demoNote);
    column->addLayout(statusRow);
    column->addWidget(split, 1);

    connect(m_searchButton, &QPushButton::clicked, this, &SearchWindow::startSearch);
    // A read-only line edit still emits returnPressed, so making the field read-only during a run
    // does not block this path; the m_busy check in startSearch() does.
    connect(m_query, &QLineEdit::returnPressed, this, &SearchWindow::startSearch);
    connect(m_cancelButton, &QPushButton::clicked, this, &SearchWindow::cancel);
    connect(m_verifyButton, &QPushButton::clicked, this, &SearchWindow::startVerify);
    connect(m_results, &QTreeWidget::currentItemChanged, this, &SearchWindow::showSelectedRow);
    connect(m_copyButton, &QPushButton::clicked, this, &SearchWindow::copyRow);
    connect(m_saveImageButton, &QPushButton::clicked, this, &SearchWindow::saveImage);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // During a run Escape cancels and leaves the window open; once the run has ended and m_busy is
    // false, the next press closes it.
    connect(escape, &QShortcut::activated, this, [this] {
        if (m_busy)
            cancel();
        else
            close();
    });
    auto* closeKey = new QShortcut(QKeySequence::Close, this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);

    // Sets heading and title, so it has to come after the widgets are made.
    setDataSet(DemoType::quora);
    showStatus(QStringLiteral("Type a text and press Search: the rows whose vectors are closest "
                              "to its vector come first."),
               int(ToneLabel::Tone::plain));
    setTabOrder(m_query, m_k);
}

SearchWindow::~SearchWindow()
{
    // The run is not waited for. It unwinds by itself later and finds its QPointer null, so it
    // leaves the destroyed widgets alone.
    m_cancellation.cancel();
}

void SearchWindow::setDataSet(DemoType type)
{
    m_type = type;
    const QString table = searchLayout(type).tableName;
    m_heading->setText(QStringLiteral("Search %1 (table %2)").arg(rawValue(type), table));
    setWindowTitle(QStringLiteral("Search %1 - Talvessa").arg(rawValue(type)));
}

void SearchWindow::setOnDemo(bool demo)
{
    m_demoNote->setVisible(demo);
}

// Switches the window between idle and running. `status` is used only when a run begins; at the
// end the caller writes the outcome itself. The signal goes out last, so a slot that asks isBusy()
// or looks at the buttons sees the new state.
void SearchWindow::setBusy(bool busy, const QString& status)
{
    m_busy = busy;
    m_busyIndicator->setVisible(busy);
    m_cancelButton->setVisible(busy);
    m_searchButton->setEnabled(!busy);
    m_verifyButton->setEnabled(!busy);
    // Read-only rather than disabled: the query can still be selected and copied while the run
    // lasts.
    m_query->setReadOnly(busy);
    if (busy) {
        showStatus(status, int(ToneLabel::Tone::plain));
        // The button just pressed has been disabled and cannot keep the focus; on Cancel, the
        // keyboard can stop the run straight away.
        m_cancelButton->setFocus();
    }
    Q_EMIT busyChanged(busy);
}

// `tone` is a ToneLabel::Tone passed as int, because the header only forward-declares ToneLabel
// and cannot name its nested enum. Pass nothing but a converted Tone, as it is cast back
// unchecked.
void SearchWindow::showStatus(const QString& text, int tone)
{
    m_status->setTone(ToneLabel::Tone(tone));
    m_status->setText(text);
}

void SearchWindow::startSearch()
{
    if (m_busy)
        return;
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle. search() sets m_busy before its first co_await, so the flag is already up when this
    // call returns and a second press is turned away.
    search(m_query->text(), m_k->value());
}

void SearchWindow::startVerify()
{
    if (m_busy)
        return;
    verify();
}

void SearchWindow::cancel()
{
    // Merely a request: the window stays busy until the awaited work ends and the coroutine calls
    // setBusy(false). With no run under way it has no lasting effect, since the next run installs
    // a new token.
    m_cancellation.cancel();
}

void SearchWindow::closeEvent(QCloseEvent* event)
{
    cancel();
    QWidget::closeEvent(event);
}

// Both parameters are taken by value, so the coroutine's frame keeps the input and the title alive
// while the drawing is awaited, after search() has returned.
QCoro::Task<void> SearchWindow::drawMap(std::shared_ptr<const MapInput> input, QString title)
{
    QPointer<SearchWindow> self(this);
    // Numbers this drawing. If a second search starts drawing 2 while drawing 1 is still awaited,
    // the first resumes with 1 against m_mapsStarted 2 and leaves, so an old map cannot replace a
    // newer one.
    const int drawing = ++m_mapsStarted;
    m_saveImageButton->setEnabled(false);
    // Takes the previous map away at once, so that it does not stand beside the results of another
    // query.
    m_map->setMap(std::nullopt, title,
                  QStringLiteral("Drawing %1 vectors on their first two principal components...")
                      .arg(input->sampled.size()));
    VectorMap map = co_await drawVectorMap(input);
    // A later search draws its own map.
    if (!self || drawing != m_mapsStarted)
        co_return;
    // The legend reads `map`, so it must be written before the map is moved into the view below.
    m_mapLegend->setText(QStringLiteral("Grey: %1 stored vectors of the table's %2 rows, taken "
                                        "evenly. Orange: the results by rank. Blue: the query. "
                                        "Axes: the first two principal components.")
                             .arg(map.points.size())
                             .arg(map.tableRows));
    m_map->setMap(std::move(map), title);
    m_saveImageButton->setEnabled(true);
}

// Runs one search from busy state to final status. `query` is a copy because the coroutine
// outlives the caller's string at its first suspension. Call it through startSearch(), which holds
// the check for a run already under way.
QCoro::Task<void> SearchWindow::search(QString query, int k)
{
    // The window may be destroyed during any co_await below; `self` then turns null, and members
    // must not be touched before it has been checked.
    QPointer<SearchWindow> self(this);
    // A token of its own for each run, so a cancel meant for the last one does not stop this one.
    m_cancellation = CancellationToken();
    const CancellationToken cancellation = m_cancellation;
    // The two-string arg() fills both places in one pass, so a query that itself contains "%1" is
    // shown as typed.
    setBusy(true, QStringLiteral("Searching %1 for \"%2\"...")
                      .arg(searchLayout(m_type).tableName, query.trimmed()));
    const DemoType type = m_type;
    // Declared outside the try block because the shutdown after it needs the services. They stay
    // empty when from() throws, and then there is nothing to shut down.
    std::optional<SearchServices> services;
    std::optional<SearchOutcome> outcome;
    QString failure;
    bool cancelled = false;
    try {
        services = SearchServices::from(m_mySQLSettings, m_ollamaSettings, cancellation);
        outcome = co_await searchTable(services->uploader, services->embeddings,
                                       {type, query, k, mapVectorLimit});
    } catch (const CancelledError&) {
        // The handlers just note what happened: C++ allows no co_await inside a handler, so the
        // shutdown has to wait until after them.
        cancelled = true;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    // Runs after success, failure and cancellation alike, and before the check of `self`, so the
    // uploader is shut down even when the window has gone. It uses the coroutine's own locals and
    // no member.
    if (services)
        co_await services->uploader->shutdown();
    if (!self)
        co_return;
    // Ends the busy state ahead of the branches below, so that none of them can leave the window
    // locked.
    setBusy(false);
    if (cancelled) {
        showStatus(QStringLiteral("Search cancelled."), int(ToneLabel::Tone::warning));
        co_return;
    }
    // Not cancelled and no outcome means that an exception was caught, and `failure` holds its
    // description.
    if (!outcome) {
        showStatus(failure, int(ToneLabel::Tone::error));
        co_return;
    }
    // Must precede showMatches(), which fills the list from m_matches.
    m_matches = std::move(outcome->matches);
    const QString title = QStringLiteral("%1: \"%2\"").arg(outcome->tableName, query.trimmed());
    showMatches();
    // Not awaited: drawMap() runs to its first suspension and returns, so the list and the status
    // below appear while the map is still being drawn.
    if (outcome->mapInput)
        drawMap(outcome->mapInput, title);
    // The query is put in by the last arg() call, together with the table name, so a "%2" typed by
    // the user is not mistaken for a place to fill.
    QString status = QStringLiteral("The %1 of %2 rows in %3 closest to \"%4\", by cosine "
                                    "similarity (-1 to 1, higher is closer).")
                         .arg(m_matches.size())
                         .arg(outcome->rowsRead)
                         .arg(outcome->tableName, query.trimmed());
    const QString unscored = outcome->unscoredSummary();
    if (!unscored.isEmpty())
        status += u' ' + unscored;
    // Unscored rows do not make the search fail: the matches stay, and the summary is added to the
    // status in the warning tone.
    showStatus(status, int(unscored.isEmpty() ? ToneLabel::Tone::plain : ToneLabel::Tone::warning));
}

void SearchWindow::showMatches()
{
    const SearchLayout& layout = searchLayout(m_type);
    m_results->clear();
    int rank = 0;
    for (const Match& match : m_matches) {
        ++rank;
        // Giving the tree as parent appends the item, so its position equals the match's index in
        // m_matches, on which showSelectedRow() depends. Sorting the list would break that link.
        auto* item =
            new QTreeWidgetItem(m_results, {QString::number(rank), similarityText(match.similarity),
                                            layout.identify(match.values, match.vector)});
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        // The text column may be too narrow for the row; the tooltip gives the text in full.
        item->setToolTip(2, item->text(2));
    }
    m_tabs->setCurrentIndex(0);
    // Making the first item current fires currentItemChanged, and through it showSelectedRow(), so
    // the best match's row is shown without a click.
    if (m_results->topLevelItemCount() > 0)
        m_results->setCurrentItem(m_results->topLevelItem(0));
    m_results->setFocus();
}

void SearchWindow::showSelectedRow()
{
    // Without a current item the index is -1, and the row text and Copy button are reset.
    // Otherwise the third item gives index 2, reads m_matches[2] and is labelled with rank 3.
    const int index = m_results->indexOfTopLevelItem(m_results->currentItem());
    if (index < 0 || index >= int(m_matches.size())) {
        m_rowText->clear();
        m_copyButton->setEnabled(false);
        return;
    }
    m_rowText->setPlainText(matchText(searchLayout(m_type), m_matches[size_t(index)], index + 1));
    m_copyButton->setEnabled(true);
}

void SearchWindow::copyRow()
{
    // Copies the text as displayed, so the clipboard holds exactly what showSelectedRow() put
    // there.
    QGuiApplication::clipboard()->setText(m_rowText->toPlainText());
    showStatus(QStringLiteral("The row is on the clipboard."), int(ToneLabel::Tone::plain));
}

void SearchWindow::saveImage()
{
    const QString file =
        QFileDialog::getSaveFileName(this, QStringLiteral("Save Image"), QStringLiteral("map.png"),
                                     QStringLiteral("PNG image (*.png);;SVG image (*.svg)"));
    // An empty name means that the dialog was dismissed, so the status line stays as it was.
    if (file.isEmpty())
        return;
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failed save
    // leaves an existing image as it was.
    QSaveFile out(file);
    bool written = false;
    if (out.open(QIODevice::WriteOnly)) {
        // The name's ending chooses the format, not the filter picked in the dialog: "map.SVG" is
        // written as SVG and a bare "map" as PNG. map() is tested as well because it is
        // dereferenced in this branch.
        if (QFileInfo(file).suffix().compare(u"svg", Qt::CaseInsensitive) == 0 && m_map->map())
            written = out.write(vectorMapSvg(*m_map->map(), m_map->title()).toUtf8()) >= 0;
        else
            written = m_map->image().save(&out, "PNG");
        // A failed write skips commit(), and QSaveFile then discards the temporary file when `out`
        // is destroyed.
        written = written && out.commit();
    }
    if (written)
        showStatus(QStringLiteral("Map saved to %1.").arg(file), int(ToneLabel::Tone::success));
    else
        showStatus(QStringLiteral("Could not save the map to %1: %2").arg(file, out.errorString()),
                   int(ToneLabel::Tone::error));
}

// Takes the same course as search(), and the same rules hold: enter through startVerify(), shut
// the uploader down whatever happened, and check `self` before touching a member.
QCoro::Task<void> SearchWindow::verify()
{
    QPointer<SearchWindow> self(this);
    m_cancellation = CancellationToken();
    const CancellationToken cancellation = m_cancellation;
    setBusy(true, QStringLiteral("Verifying %1: the row count, every vector, and sampled rows "
                                 "embedded again...")
                      .arg(searchLayout(m_type).tableName));
    std::optional<SearchServices> services;
    // Stays empty when the check could not be carried out. A table that fails its checks still
    // yields a report, so that case goes to showReport() and not to the error branch.
    std::optional<VerifyReport> report;
    QString failure;
    bool cancelled = false;
    try {
        services = SearchServices::from(m_mySQLSettings, m_ollamaSettings, cancellation);
        report = co_await verifyTable(services->uploader, services->embeddings,
                                      {m_type, 20, m_resources});
    } catch (const CancelledError&) {
        cancelled = true;
    } catch (...) {
        failure = describeError(std::current_exception());
    }
    if (services)
        co_await services->uploader->shutdown();
    if (!self)
        co_return;
    setBusy(false);
    if (cancelled) {
        showStatus(QStringLiteral("Verify cancelled."), int(ToneLabel::Tone::warning));
        co_return;
    }
    // Reached without a report only after an exception, since cancellation has returned above.
    if (!report) {
        showStatus(failure, int(ToneLabel::Tone::error));
        co_return;
    }
    showReport(*report);
}

void SearchWindow::showReport(const VerifyReport& report)
{
    // The tones are chosen against the report's own background and written into the HTML as fixed
    // colours.
    const QColor base = m_report->palette().color(QPalette::Base);
    QString html;
    for (const VerifyCheck& check : report.checks) {
        const QColor tone = ToneLabel::colour(
            check.passed ? ToneLabel::Tone::success : ToneLabel::Tone::error, base);
        // The texts are escaped because setHtml() would read a "<" in them as the start of a tag.
        // The four strings go in by one arg() call, so a "%4" inside a check's name stays as it
        // is.
        html +=
            QStringLiteral("<p><b style=\"color:%1\">%2</b> <b>%3</b>: %4</p>")
                .arg(tone.name(), check.passed ? QStringLiteral("PASS") : QStringLiteral("FAIL"),
                     check.name.toHtmlEscaped(), check.summary.toHtmlEscaped());
        // A check without listed failures gets no list, as an empty one would have nothing to
        // show.
        if (!check.failures.isEmpty()) {
            html += QStringLiteral("<ul>");
            for (const QString& failure : check.failures)
                html += QStringLiteral("<li>%1</li>").arg(failure.toHtmlEscaped());
            html += QStringLiteral("</ul>");
        }
    }
    m_report->setHtml(html);
    // Brings the report forward even if the Results tab was open, and the focus set next lets the
    // keyboard scroll it.
    m_tabs->setCurrentWidget(m_report);
    m_report->setFocus();
    if (report.passed())
        showStatus(QStringLiteral("Verified: %1 passes all %2 checks.")
                       .arg(report.tableName)
                       .arg(report.checks.size()),
                   int(ToneLabel::Tone::success));
    else
        showStatus(QStringLiteral("Verify failed: %1 fails %2 of %3 checks.")
                       .arg(report.tableName)
                       .arg(report.failedChecks())
                       .arg(report.checks.size()),
                   int(ToneLabel::Tone::error));
}

} // namespace talvessa
