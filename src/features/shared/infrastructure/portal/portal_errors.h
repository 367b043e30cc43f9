#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <stdexcept>
#include <variant>

// A failure whose message is meant for the user, shown as it stands.
class CustomError : public std::runtime_error {
public:
    explicit CustomError(QString message) : std::runtime_error(message.toStdString()), m_message(std::move(message)) {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A failure without a user text; the caller shows its own generic text.
class PlainFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The person stopped the transfer; nothing of it is kept.
class TransferCancelled : public std::runtime_error {
public:
    TransferCancelled() : std::runtime_error("the transfer was cancelled") {}
};

// A decoded answer body: nothing, JSON, or text (any answer that is not JSON).
using Decoded = std::variant<std::monostate, nlohmann::json, QString>;

class HttpFailure : public std::runtime_error {
public:
    enum class Kind {
        BadResponse,     // the server answered outside 200-299
        ConnectionError, // the connection could not be opened
        Other,           // broke after opening, or the answer could not be read
    };

    HttpFailure(Kind kind, int status, Decoded body, const std::string &what)
        : std::runtime_error(what), m_kind(kind), m_status(status), m_body(std::move(body))
    {
    }

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    const Decoded &body() const { return m_body; }

    // Short and readable: the status and the server's "detail" when it has one, never the raw body.
    QString describe() const;

private:
    Kind m_kind;
    int m_status;
    Decoded m_body;
};
