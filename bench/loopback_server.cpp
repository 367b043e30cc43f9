// A loopback HTTP server for the transfer benchmarks: uploads are counted and dropped as they
// arrive, downloads are streamed from disk, so neither side's memory grows with the body.
#include <httplib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

int main(int argc, char **argv)
{
    std::string root = ".";
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--root") == 0)
            root = argv[i + 1];

    httplib::Server server;
    server.Post("/upload", [](const httplib::Request &req, httplib::Response &res, const httplib::ContentReader &read) {
        long long fileBytes = 0;
        int parts = 0;
        if (req.is_multipart_form_data()) {
            read([&](const httplib::MultipartFormData &) { return ++parts, true; },
                 [&](const char *, size_t n) { return fileBytes += n, true; });
        } else {
            read([&](const char *, size_t n) { return fileBytes += n, true; });
        }
        res.set_content("{\"parts\":" + std::to_string(parts) + ",\"bytes\":" + std::to_string(fileBytes) + "}",
                        "application/json");
    });
    server.Get(R"(/files/([A-Za-z0-9_.-]+))", [root](const httplib::Request &req, httplib::Response &res) {
        const std::string name = req.matches[1];
        if (name == "." || name == "..") {
            res.status = 404;
            return;
        }
        const int fd = ::open((root + "/" + name).c_str(), O_RDONLY);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            if (fd >= 0)
                ::close(fd);
            res.status = 404;
            return;
        }
        auto file = std::shared_ptr<int>(new int(fd), [](int *p) { ::close(*p); delete p; });
        res.set_content_provider(size_t(st.st_size), "application/octet-stream",
                                 [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                     static thread_local std::string buffer(1 << 20, '\0');
                                     const ssize_t got = ::pread(*file, buffer.data(), std::min(length, buffer.size()), off_t(offset));
                                     if (got <= 0)
                                         return false;
                                     return sink.write(buffer.data(), size_t(got));
                                 });
    });

    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("http://127.0.0.1:%d/\n", port);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
