/*
 * Builds the options from command-line arguments and optional settings files. Arguments are first
 * gathered as key and value pairs; settings files are applied next and the other pairs last, so
 * the command line wins wherever it stands. Both sources go through apply, which checks and stores
 * one value, so they share its keys and formats. Errors travel back as text, with "" for success,
 * and the first one ends the parsing.
 */
#include "options.h"

#include "text.h"

#include <charconv>
#include <fstream>
#include <optional>

namespace tezo::demo {

namespace {

// Accepts a text only when it is a number from start to end: "", "80x" and " 80" give nullopt, as
// does a value beyond long long.
std::optional<long long> parseNumber(const std::string &text)
{
    long long value = 0;
    const auto *end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

// "512", "64K", "64M", "1G"
std::optional<std::size_t> parseSize(std::string text)
{
    long long factor = 1;
    if (!text.empty()) {
        switch (text.back()) {
        case 'K': case 'k': factor = 1LL << 10; break;
        case 'M': case 'm': factor = 1LL << 20; break;
        case 'G': case 'g': factor = 1LL << 30; break;
        default: break;
        }
        // A factor above 1 means a suffix was read, which must go before the digits are parsed.
        if (factor != 1)
            text.pop_back();
    }
    const auto n = parseNumber(text);
    // The cap is 2^40 bytes. Dividing it instead of multiplying n keeps the test from overflowing:
    // with G the bound is 1024, so "1024G" passes and "1025G" does not.
    if (!n || *n <= 0 || *n > (1LL << 40) / factor)
        return std::nullopt;
    return static_cast<std::size_t>(*n * factor);
}

// Returns an error text, or "" when the value was taken.
std::string apply(Options &o, const std::string &key, const std::string &value)
{
    if (key == "address") {
        if (value.empty())
            return "address vacia";
        o.address = value;
    } else if (key == "port") {
        const auto n = parseNumber(value);
        if (!n || *n < 0 || *n > 65535)
            return "port debe ser un numero de 0 a 65535";
        o.port = static_cast<int>(*n);
    } else if (key == "admin-password" || key == "interno-password" || key == "user-password" ||
               key == "sample-password") {
        if (value.empty())
            return key + " vacia";
        (key == "admin-password"     ? o.adminPassword
         : key == "interno-password" ? o.internoPassword
         : key == "user-password"    ? o.userPassword
                                     : o.samplePassword) = value;
    } else if (key == "token-ttl") {
        const auto n = parseNumber(value);
        if (!n || *n <= 0)
            return "token-ttl debe ser un numero de segundos mayor que 0";
        o.tokenTtl = std::chrono::seconds(*n);
    } else if (key == "file-rate") {
        const auto n = parseSize(value);
        if (!n)
            return "file-rate debe ser un tamano por segundo como 64K o 1M";
        o.fileRate = *n;
    } else if (key == "max-body" || key == "max-unpacked") {
        const auto n = parseSize(value);
        if (!n)
            return key + " debe ser un tamano como 512, 64K o 64M";
        (key == "max-body" ? o.maxBodyBytes : o.maxUnpackedBytes) = *n;
    } else {
        // The key settings also ends here when it appears inside a settings file, so such files
        // cannot include one another.
        return "opcion desconocida: " + key;
    }
    return {};
}

std::string loadSettings(Options &o, const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        return "no se puede leer el archivo de ajustes " + path;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A # starts a comment wherever it stands, so a value that contains one has to come from
        // the command line.
        const auto text = trim(line.substr(0, line.find('#')));
        if (text.empty())
            continue;
        // The first = separates, so "user-password = a=b" gives the value "a=b".
        const auto eq = text.find('=');
        if (eq == std::string::npos)
            return path + ":" + std::to_string(number) + ": falta '='";
        // Lines before a bad one have already changed o by the time the error returns.
        const auto err = apply(o, trim(text.substr(0, eq)), trim(text.substr(eq + 1)));
        if (!err.empty())
            return path + ":" + std::to_string(number) + ": " + err;
    }
    return {};
}

} // namespace

ParsedOptions parseOptions(const std::vector<std::string> &args)
{
    ParsedOptions parsed;
    std::vector<std::pair<std::string, std::string>> pairs;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // Help wins over the arguments after it, and nothing gathered so far is applied.
        if (arg == "-h" || arg == "--help") {
            parsed.showHelp = true;
            return parsed;
        }
        if (arg.rfind("--", 0) != 0) {
            parsed.error = "argumento inesperado: " + arg;
            return parsed;
        }
        std::string key = arg.substr(2);
        std::string value;
        // "--port=8080" carries its value with it; in "--port 8080" the next argument is consumed,
        // whatever it looks like.
        if (const auto eq = key.find('='); eq != std::string::npos) {
            value = key.substr(eq + 1);
            key.resize(eq);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            parsed.error = "falta el valor de " + arg;
            return parsed;
        }
        pairs.emplace_back(key, value);
    }
    // Settings files are applied in the order given, so a later one overrides an earlier one.
    for (const auto &[key, value] : pairs) {
        if (key == "settings") {
            parsed.error = loadSettings(parsed.options, value);
            if (!parsed.error.empty())
                return parsed;
        }
    }
    // A repeated option keeps its last value.
    for (const auto &[key, value] : pairs) {
        if (key == "settings")
            continue;
        parsed.error = apply(parsed.options, key, value);
        if (!parsed.error.empty())
            return parsed;
    }
    return parsed;
}

std::string usageText()
{
    return R"(Uso: tezo-demo-portal [opciones]

  --address ADDR            direccion donde escuchar (127.0.0.1)
  --port N                  puerto; 0 elige uno libre (8000)
  --settings FILE           archivo de ajustes: lineas "clave = valor" con los nombres de estas opciones
  --admin-password TEXT     contrasena de admin@tezo.example (admin123)
  --interno-password TEXT   contrasena de interno@tezo.example (interno123)
  --user-password TEXT      contrasena de cliente@distribuidora.example (cliente123)
  --sample-password TEXT    contrasena de los demas usuarios de ejemplo (portal123)
  --token-ttl SECONDS       vigencia de un token (28800)
  --max-body SIZE           tamano maximo de una peticion, p. ej. 64M (64M)
  --max-unpacked SIZE       tamano maximo del contenido de un ZIP (256M)
  --file-rate SIZE          envia los archivos a este ritmo por segundo, p. ej. 64K, para ver
                            el progreso de las descargas (sin limite)
  -h, --help                esta ayuda
)";
}

} // namespace tezo::demo
