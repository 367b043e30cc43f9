// Writes the heavy PDFs the viewer's benchmark rows serve as sheets, once per run:
//   bench_heavy_documents FOLDER [CATALOGUE_PAGES]
// FOLDER/GRANDE-0.pdf: a catalogue of that many pages (200), each one large JPEG picture;
// FOLDER/SOMBRA-0.pdf: one page painted by a shading whose function is long to work out.
#include "heavy_pdfs.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>

namespace {

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %lld\n", qPrintable(path), (long long)bytes.size());
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_heavy_documents FOLDER [CATALOGUE_PAGES]\n");
        return 2;
    }
    const QString folder = args[1];
    const int pages = args.value(2, QStringLiteral("200")).toInt();
    const bool ok = write(folder + QStringLiteral("/GRANDE-0.pdf"), heavy_pdfs::pictureCatalogue(pages))
                    && write(folder + QStringLiteral("/SOMBRA-0.pdf"), heavy_pdfs::longShading());
    return ok ? 0 : 1;
}
