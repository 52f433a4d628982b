// Build-time tool: packs each assembled client page into its bootstrap
// document (raw DEFLATE, base64, inflated by the browser) and writes the C++
// source that embeds the bootstrap documents in the binary.
//
//   ov-packer OUT.cpp MODEL=PAGE.html [MODEL=PAGE.html ...] [--html DIR]
//
// With --html the bootstrap documents are also written as DIR/MODEL.html
// (used by the page tests to look at exactly what the server serves).
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return in.good() || in.eof();
}

bool writeFile(const std::string& path, const std::string& data) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Raw DEFLATE (no zlib or gzip header), best compression.
std::string deflateRaw(const std::string& in, std::string& err) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        err = "deflateInit2 a échoué";
        return {};
    }
    std::string out;
    out.resize(deflateBound(&z, static_cast<uLong>(in.size())) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z, Z_FINISH);
    if (rc != Z_STREAM_END) {
        err = "deflate a échoué";
        deflateEnd(&z);
        return {};
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string base64(const std::string& in) {
    static const char* tab = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                     static_cast<unsigned char>(in[i + 2]);
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += tab[v & 63];
    }
    if (i + 1 == in.size()) {
        unsigned v = static_cast<unsigned char>(in[i]) << 16;
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == in.size()) {
        unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
        out += tab[(v >> 18) & 63];
        out += tab[(v >> 12) & 63];
        out += tab[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// The bootstrap document: shows "Chargement…", inflates the application and
// writes it in place of itself. `data` is base64 text (no quote, no "<").
std::string bootstrap(const std::string& data) {
    const char* style = "font:16px sans-serif;padding:24px";
    std::string s;
    s.reserve(data.size() + 2048);
    s += "<!doctype html>\n<html lang=\"fr\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><title>Orvane</title></head>"
         "<body><p style=\"";
    s += style;
    s += "\">Chargement\xE2\x80\xA6</p><script>\n(function(){\n"
         "var S=\"";
    s += style;
    s += "\";\n"
         // Only DOM calls every browser has: an old one must still read the message.
         "function show(t){var p=document.createElement(\"p\");p.setAttribute(\"style\",S);"
         "p.appendChild(document.createTextNode(t));var b=document.body;"
         "while(b.firstChild)b.removeChild(b.firstChild);b.appendChild(p);}\n"
         "function old(){show(\"Ce navigateur est trop ancien. Ouvrez le logiciel "
         "avec Chrome ou Edge \xC3\xA0 jour.\");}\n"
         "try{\n"
         // A browser without "deflate-raw" throws at construction.
         "var ok=typeof DecompressionStream===\"function\"&&typeof Blob===\"function\"&&"
         "typeof Blob.prototype.stream===\"function\"&&typeof Response===\"function\"&&"
         "typeof TextDecoder===\"function\";\n"
         "if(ok){try{new DecompressionStream(\"deflate-raw\");}catch(e){ok=false;}}\n"
         "if(!ok){old();return;}\n"
         "var D=\"";
    s += data;
    s += "\";\n"
         "var b=atob(D),n=b.length,u=new Uint8Array(n);for(var i=0;i<n;i++)u[i]=b.charCodeAt(i);\n"
         "var st=new Blob([u]).stream().pipeThrough(new DecompressionStream(\"deflate-raw\"));\n"
         "new Response(st).arrayBuffer().then(function(buf){\n"
         "var h=new TextDecoder(\"utf-8\").decode(buf);\n"
         "try{document.open();document.write(h);document.close();}"
         "catch(e){show(\"Impossible de d\xC3\xA9marrer le logiciel.\");}\n"
         "},function(){show(\"Impossible de d\xC3\xA9marrer le logiciel (d\xC3\xA9""compression).\");});\n"
         "}catch(e){show(\"Impossible de d\xC3\xA9marrer le logiciel.\");}\n"
         "})();\n</script></body></html>\n";
    return s;
}

// One C++ string literal made of chunks, with every byte outside printable
// ASCII (and the characters that need it) written as an octal escape.
void literal(std::ostream& out, const std::string& bytes) {
    const size_t chunk = 4096;
    size_t col = 0;
    out << "\"";
    for (unsigned char c : bytes) {
        if (col >= chunk) {
            out << "\"\n\"";
            col = 0;
        }
        if (c == '"' || c == '\\') {
            out << '\\' << c;
            col += 2;
        } else if (c == '?') {
            out << "\\?";  // no trigraphs
            col += 2;
        } else if (c >= 0x20 && c < 0x7f) {
            out << c;
            col += 1;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out << buf;
            col += 4;
        }
    }
    out << "\"";
}

bool validModel(const std::string& m) {
    if (m.empty()) return false;
    for (char c : m)
        if (!(c >= 'a' && c <= 'z')) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage : ov-packer SORTIE.cpp MODELE=PAGE.html... [--html DOSSIER]\n";
        return 2;
    }
    std::string outPath = argv[1];
    std::string htmlDir;
    std::vector<std::pair<std::string, std::string>> models;  // name, bootstrap document
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--html" && i + 1 < argc) {
            htmlDir = argv[++i];
            continue;
        }
        auto eq = a.find('=');
        if (eq == std::string::npos || !validModel(a.substr(0, eq))) {
            std::cerr << "argument invalide : " << a << "\n";
            return 2;
        }
        std::string page;
        if (!readFile(a.substr(eq + 1), page) || page.empty()) {
            std::cerr << "page illisible ou vide : " << a.substr(eq + 1) << "\n";
            return 1;
        }
        std::string err;
        std::string packed = deflateRaw(page, err);
        if (!err.empty()) {
            std::cerr << err << "\n";
            return 1;
        }
        models.emplace_back(a.substr(0, eq), bootstrap(base64(packed)));
    }

    std::ostringstream src;
    src << "// Generated by ov-packer from pages/src: do not edit.\n"
           "#include \"pages/pages.h\"\n\nnamespace pages {\nnamespace {\n";
    for (size_t i = 0; i < models.size(); ++i) {
        src << "const char page" << i << "[] =\n";
        literal(src, models[i].second);
        src << ";\n";
    }
    src << "}  // namespace\n\nstd::string_view packed(std::string_view model) {\n";
    for (size_t i = 0; i < models.size(); ++i)
        src << "    if (model == \"" << models[i].first << "\") return {page" << i << ", sizeof page" << i
            << " - 1};\n";
    src << "    return {};\n}\n}  // namespace pages\n";

    if (!writeFile(outPath, src.str())) {
        std::cerr << "écriture impossible : " << outPath << "\n";
        return 1;
    }
    if (!htmlDir.empty()) {
        for (auto& [name, doc] : models) {
            if (!writeFile(htmlDir + "/" + name + ".html", doc)) {
                std::cerr << "écriture impossible : " << htmlDir << "/" << name << ".html\n";
                return 1;
            }
        }
    }
    return 0;
}
