#pragma once

// Servers on 127.0.0.1 that misbehave the way real networks do: a portal that falls silent, one
// that never stops answering, and a forward proxy. Each reads a request's head and leaves the
// answer to the test.

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>

class WireServer : public QObject {
public:
    // Called once per connection, with the request's head (up to the blank line). Anything sent
    // after the head is read and dropped, unless readsBodies is false.
    using Answer = std::function<void(QTcpSocket *socket, const QByteArray &head)>;

    explicit WireServer(Answer answer) : m_answer(std::move(answer))
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("WireServer: cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++connections;
                auto head = std::make_shared<QByteArray>();
                auto answered = std::make_shared<bool>(false);
                connect(s, &QTcpSocket::readyRead, s, [this, s, head, answered] {
                    if (*answered) {
                        if (readsBodies)
                            s->readAll();
                        return;
                    }
                    head->append(s->readAll());
                    const qsizetype end = head->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    head->truncate(end + 4);
                    *answered = true;
                    // Qt reads on into its own buffer unless that is bounded: then the kernel's
                    // buffers fill and the sender waits.
                    if (!readsBodies)
                        s->setReadBufferSize(1);
                    m_answer(s, *head);
                });
                connect(s, &QTcpSocket::disconnected, s, [this, s] {
                    ++closed;
                    s->deleteLater();
                });
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()); }
    quint16 port() const { return m_server.serverPort(); }

    bool readsBodies = true;
    int connections = 0;
    int closed = 0; // connections that ended, by either side

private:
    QTcpServer m_server;
    Answer m_answer;
};

// A forward proxy as a company runs one: it takes "METHOD http://host/path HTTP/1.1" for any host
// and passes the request on to the one server it knows, or answers every request (CONNECT
// included) with `refusal` when that is set.
class ForwardProxy : public QObject {
public:
    explicit ForwardProxy(quint16 target, QByteArray refusal = {})
        : m_target(target), m_refusal(std::move(refusal))
    {
        if (!m_server.listen(QHostAddress::LocalHost))
            qFatal("ForwardProxy: cannot listen");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                take(client);
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    QList<QByteArray> requestLines; // as they reached the proxy

private:
    void take(QTcpSocket *client)
    {
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto upstream = std::make_shared<QPointer<QTcpSocket>>();
        connect(client, &QTcpSocket::readyRead, client, [this, client, buffer, upstream] {
            if (*upstream) {
                (*upstream)->write(client->readAll());
                return;
            }
            buffer->append(client->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QList<QByteArray> lines = buffer->left(end).split('\n');
            const QByteArray rest = buffer->mid(end + 4);
            for (QByteArray &line : lines)
                line = line.trimmed();
            requestLines << lines.first();
            if (!m_refusal.isEmpty()) {
                client->write(m_refusal);
                client->disconnectFromHost();
                return;
            }
            // One request per connection: the head is rewritten for the server, the rest piped.
            const QList<QByteArray> start = lines.first().split(' ');
            const QUrl target(QString::fromLatin1(start.value(1)));
            QByteArray head = start.value(0) + ' ' + target.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + ' '
                              + start.value(2) + "\r\n";
            for (const QByteArray &line : lines.mid(1)) {
                const QByteArray name = line.left(line.indexOf(':')).toLower();
                if (name != "connection" && !name.startsWith("proxy-"))
                    head += line + "\r\n";
            }
            head += "Connection: close\r\n\r\n";
            auto *server = new QTcpSocket(client);
            *upstream = server;
            connect(server, &QTcpSocket::readyRead, client, [client, server] { client->write(server->readAll()); });
            connect(server, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
            server->connectToHost(QHostAddress::LocalHost, m_target);
            server->write(head + rest);
        });
    }

    QTcpServer m_server;
    quint16 m_target;
    QByteArray m_refusal;
};
