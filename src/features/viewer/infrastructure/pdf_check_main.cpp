// tezo-pdf-check <file>: prints "pdf <pages>" when the viewer can show the PDF, "unreadable"
// otherwise. It runs apart from the client, so the PDF library's crashes and hangs end only it.
#include "document_inspector.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fputs("usage: tezo-pdf-check <file>\n", stderr);
        return 2;
    }
    const InspectedDocument doc = document_inspector::inspectPdfHere(args.at(1));
    if (doc.kind == InspectedDocument::Kind::Pdf)
        std::printf("pdf %d\n", doc.pages);
    else
        std::puts("unreadable");
    return 0;
}
