#pragma once

#include "features/viewer/infrastructure/pdf_protocol.h"

#include <functional>
#include <memory>

class QPdfDocument;

// tezo-pdf-worker's own work: one document open at a time, each request answered in full before
// the next. It is in a library of its own so that a fuzzer can drive it without a process.
class PdfWorker {
public:
    // `send` takes each answer, a whole frame. `interrupted` is asked between the pages of a long
    // request: true when the client has stopped it.
    PdfWorker(std::function<void(const QByteArray &)> send, std::function<bool(quint64 id)> interrupted);
    ~PdfWorker();

    void handle(const pdf_protocol::Request &request);

private:
    bool load(const QString &path);
    void reply(pdf_protocol::Reply reply);
    void open(const pdf_protocol::Request &request);
    void draw(const pdf_protocol::Request &request);
    void search(const pdf_protocol::Request &request);
    void select(const pdf_protocol::Request &request);

    std::function<void(const QByteArray &)> m_send;
    std::function<bool(quint64)> m_interrupted;
    std::unique_ptr<QPdfDocument> m_document;
    QString m_path;
};
