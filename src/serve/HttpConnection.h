#pragma once

#include "serve/HttpReply.h"
#include "serve/HttpRequest.h"
#include "serve/HttpRequestParser.h"
#include "serve/ServeLimits.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace talvessa {

class ByteBudget;

// One accepted client connection of the embedding server: reads requests,
// has each answered in order, keeps the connection while the client wants
// it, and ends when it is closed, too slow, or dropped to make room.
//
// Every stage has its own deadline, counted from when the stage began, not
// from the last byte: a client cannot keep a request alive by sending one
// byte at a time. A large body is read only once the byte budget has room
// for it; an answer waiting to be sent is held against the budget too, and
// new requests are not read while the client leaves answers unread.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    // Answers `request` off the connection's thread; `done` is then called
    // on it, unless the connection has ended meanwhile.
    using Runner = std::function<void(HttpRequest request, std::function<void(HttpReply)> done)>;

    enum class Stage {
        idle,           // between requests
        head,           // a request has begun
        waitingForRoom, // the head is read; the body waits for the budget
        body,           // reading the body
        answering,      // the request is being answered
        closing,        // the last answer is being sent
    };

    // Takes ownership of `socket`. `budget` must outlive the connection.
    HttpConnection(QTcpSocket* socket, Runner runner, ByteBudget& budget, const ServeLimits& limits,
                   QObject* parent = nullptr);
    ~HttpConnection() override;

    Stage stage() const { return m_stage; }
    // Milliseconds since the current stage began.
    qint64 stageAge() const { return m_stageClock.elapsed(); }

    // Closes at once, unanswered.
    void drop();

Q_SIGNALS:
    // Once, when the connection is closed for whatever reason; it is deleted
    // later.
    void ended();

private:
    void enterStage(Stage stage);
    void readIncoming();
    void answerBuffered();
    bool admitBody(qint64 bytes);
    void answer(HttpRequest request);
    void answered(const HttpReply& reply, bool keepAlive, bool withBody);
    void send(const HttpReply& reply, bool keepAlive, bool withBody = true);
    void closeAfterWriting();
    void deadlinePassed();
    void written();
    bool writesBacklogged() const;
    void giveBackBody();
    void end();

    QTcpSocket* m_socket;
    Runner m_runner;
    ByteBudget& m_budget;
    const ServeLimits m_limits;
    HttpRequestParser m_parser;
    Stage m_stage = Stage::idle;
    QElapsedTimer m_stageClock;
    QTimer m_deadline;      // of the current stage
    QTimer m_writeDeadline; // for the client to read some of what waits for it
    qint64 m_heldBodyBytes = 0;
    qint64 m_heldReplyBytes = 0;
    bool m_bodyAdmitted = false;
    bool m_ended = false;
};

} // namespace talvessa
