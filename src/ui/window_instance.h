// One window per user: the first start of the window program listens on a
// local socket that only its user can reach; a later start ("Open with" on
// more books while the window is open) hands its books to that window and
// ends, and without books it brings the window to the front.
//
// Which start is the first is decided by a lock file beside the socket
// (owner_lock: the system lets go of it when its holder ends, killed or
// not), so that a socket file left by a killed program is told from a live
// one, and of two starts at the same moment exactly one listens.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

// Where the window's socket and lock lie for the user `user` (a user id or
// name) whose settings live under `config_root`: one key per user and
// settings folder, so that a program started with another home folder (a
// test's, a second account's) keeps a window of its own.
QString instance_key(const QString &user, const QString &config_root);

class WindowInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,       // no window runs: this start holds the lock and listens
        HandedOver,  // the running window took the books: this start ends
        Alone,       // neither could be done: this start runs a window of its own
    };

    // How long a start tries to reach a window whose program holds the
    // lock but does not listen yet (it is still starting, or ending).
    static constexpr int CONNECT_WAIT_MS = 15000;
    // How long a start waits for the window's answer once its message is
    // written; and how long the window waits for a whole message.
    static constexpr int ANSWER_WAIT_MS = 5000;
    // Connections the window reads at once; more are closed at once (the
    // sender tries again).
    static constexpr int MAX_CONNECTIONS = 4;

    explicit WindowInstance(QObject *parent = nullptr);
    ~WindowInstance() override;

    // Settles the role of this start. `books` are absolute paths, handed
    // to the running window as they are (it checks them as it checks a
    // drop); with none the window only comes to the front. Alone when no
    // place for the socket could be made, the lock could not be tried, the
    // message breaks a bound or the running window did not answer in time;
    // note() then says why.
    Role claim(const QStringList &books);
    QString note() const { return note_; }

    // For the first start: listens, and calls `offered` on this thread with
    // the paths of each message taken (none: come to the front). False,
    // with note() set, when it cannot listen; the lock is then let go, so
    // that later starts do not wait for this one.
    bool listen(std::function<void(const QStringList &)> offered);

    // The server name (a socket path on Unix, a pipe name on Windows).
    QString server_name() const { return server_name_; }

private:
    enum class Sent { Taken, Refused, NoAnswer, NotReached };
    bool find_place();
    Sent send(const QByteArray &message, int connect_ms);
    void accept_connections();
    void read_connection(QLocalSocket *socket);
    void end_connection(QLocalSocket *socket);

    struct Held;
    std::unique_ptr<Held> lock_;
    QString server_name_;
    QString lock_path_;
    QString note_;
    QLocalServer *server_ = nullptr;
    std::function<void(const QStringList &)> offered_;
    QHash<QLocalSocket *, QByteArray> received_;
};
