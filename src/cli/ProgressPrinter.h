#pragma once

#include "records/DemoType.h"
#include "workflow/UploadState.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <cstdio>

namespace talvessa {

// Shows an upload's state changes on the console. On a terminal one line is
// redrawn in place with speed and time left; otherwise every change is one
// line holding the window's status text. Error texts go to standard error.
class ProgressPrinter {
public:
    ProgressPrinter(DemoType type, bool terminal, FILE* out = stdout, FILE* err = stderr);
    ~ProgressPrinter();
    ProgressPrinter(const ProgressPrinter&) = delete;
    ProgressPrinter& operator=(const ProgressPrinter&) = delete;

    void show(const UploadState& state);
    // Another line for standard output (the database console lines), kept
    // apart from a redrawn progress line.
    void showLine(const QString& line);
    // Words the redrawn line ends with, such as the servers in use; empty
    // for none.
    void setNote(const QString& note) { m_note = note; }
    // Prints the final status text unless it is already the last line shown,
    // and flushes both streams.
    void finish(const UploadState& state);

    // "Uploading 3 of 10... | 2.5 records/s | about 3 s left"
    static QString terminalLine(const UploadState& state, qint64 done, double elapsedSeconds);

private:
    void printLine(const UploadState& state);
    void print(FILE* stream, const QString& line);
    void endRedrawnLine();
    void flushSoon();

    DemoType m_type;
    bool m_terminal;
    FILE* m_out;
    FILE* m_err;
    QElapsedTimer m_clock;
    bool m_lineOpen = false;
    QString m_lastPrinted;
    QString m_note;
    // Lines for standard output leave in bursts, not one system call each.
    QTimer m_flushTimer;
};

} // namespace talvessa
