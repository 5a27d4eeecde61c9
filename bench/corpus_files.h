#pragma once

// The shared corpus as the C++ benchmarks read it.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "rapidjson/document.h"

namespace vorix::bench {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The documents of one corpus ("english", "code" or "udhr") from the corpus folder `dir`
// (ending in '/'): the file whole, or one document per UDHR translation.
inline std::vector<std::string> read_corpus(const std::string& dir, const std::string& name) {
    if (name != "udhr") return {read_file(dir + (name == "code" ? "code.py.txt" : name + ".txt"))};
    std::vector<std::string> out;
    std::ifstream in(dir + "udhr.jsonl");
    std::string line;
    while (std::getline(in, line)) {
        rapidjson::Document d;
        d.Parse(line.c_str());
        if (d.IsObject() && d.HasMember("text") && d["text"].IsString())
            out.emplace_back(d["text"].GetString(), d["text"].GetStringLength());
    }
    return out;
}

}  // namespace vorix::bench
