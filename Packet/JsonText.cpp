#include "JsonText.h"

#include <memory>
#include <ostream>
#include <streambuf>
#include <utility>
#include <vector>

namespace PacketJson {

namespace {

// An output stream buffer that appends to a string the caller owns, so the
// written text needs no copy out of the stream.
class AppendBuffer : public std::streambuf {
public:
    void Target(std::string* text) { text_ = text; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        text_->push_back(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        text_->append(s, static_cast<size_t>(n));
        return n;
    }

private:
    std::string* text_ = nullptr;
};

// The writer, made once per thread: making one costs more than writing a
// short message, and a writer serves one call at a time.
struct ThreadWriter {
    ThreadWriter() : stream(&buffer) {
        // The compact writer of the original channel passes text bytes
        // through unchanged; the builder does the same with emitUTF8 (the
        // deprecated FastWriter of this jsoncpp turns them into \u escapes
        // instead).
        Json::StreamWriterBuilder b;
        b["indentation"] = "";
        b["commentStyle"] = "None";
        b["emitUTF8"] = true;
        b["enableYAMLCompatibility"] = false;
        b["dropNullPlaceholders"] = false;
        b["useSpecialFloats"] = false;
        writer.reset(b.newStreamWriter());
    }
    AppendBuffer buffer;
    std::ostream stream;
    std::unique_ptr<Json::StreamWriter> writer;
};

// The readers of this thread, one per nesting limit asked for (callers use
// one or two limits), each made once for the same reason.
class ThreadReaders {
public:
    Json::CharReader& For(unsigned depthLimit) {
        for (auto& [limit, reader] : readers_)
            if (limit == depthLimit) return *reader;
        Json::CharReaderBuilder b;
        b["collectComments"] = false;
        b["allowComments"] = true;
        b["strictRoot"] = false;
        b["failIfExtra"] = false;
        b["rejectDupKeys"] = false;
        b["allowSpecialFloats"] = false;
        b["stackLimit"] = depthLimit;
        std::unique_ptr<Json::CharReader> reader(b.newCharReader());
        if (readers_.size() == kKeptLimits) readers_.pop_back();   // bounded, whatever callers pass
        readers_.emplace_back(depthLimit, std::move(reader));
        return *readers_.back().second;
    }

private:
    static constexpr size_t kKeptLimits = 4;
    std::vector<std::pair<unsigned, std::unique_ptr<Json::CharReader>>> readers_;
};

// This thread's writer and readers. Made on first use; the pointer is
// trivially destructible, so a call from a destructor that runs after the
// thread's own ones (a static's at exit) still sees that they are gone and
// makes its own.
struct ThreadState {
    ThreadWriter writer;
    ThreadReaders readers;
};
thread_local ThreadState* t_state = nullptr;
thread_local bool t_stateGone = false;
struct StateReaper {
    bool armed = false;
    ~StateReaper() {
        delete t_state;
        t_state = nullptr;
        t_stateGone = true;
    }
};
thread_local StateReaper t_reaper;

ThreadState* State() {
    if (t_state == nullptr && !t_stateGone) {
        t_reaper.armed = true;   // registers its destructor for this thread
        t_state = new ThreadState();
    }
    return t_state;
}

std::string WriteWith(ThreadWriter& w, const Json::Value& value) {
    std::string text;
    text.reserve(256);   // one allocation for the usual short message
    w.buffer.Target(&text);
    w.stream.clear();
    w.writer->write(value, &w.stream);
    w.buffer.Target(nullptr);
    text.push_back('\n');
    return text;
}

bool ParseWith(ThreadReaders& readers, const std::string& text, Json::Value& out, std::string* error,
               unsigned depthLimit) {
    try {
        // A reader starts afresh at every parse, also after one that threw.
        Json::CharReader& reader = readers.For(depthLimit);
        std::string errors;
        Json::Value value;
        if (!reader.parse(text.data(), text.data() + text.size(), &value, error ? &errors : nullptr)) {
            if (error) *error = std::move(errors);
            return false;
        }
        out.swap(value);
        return true;
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return false;
    }
}

}  // namespace

std::string Write(const Json::Value& value) {
    if (ThreadState* state = State()) return WriteWith(state->writer, value);
    ThreadWriter own;
    return WriteWith(own, value);
}

bool Parse(const std::string& text, Json::Value& out, std::string* error, unsigned depthLimit) {
    if (ThreadState* state = State()) return ParseWith(state->readers, text, out, error, depthLimit);
    ThreadReaders own;
    return ParseWith(own, text, out, error, depthLimit);
}

bool MemberText(const Json::Value& object, const std::string& key, std::string& out) {
    if (!object.isObject()) return false;
    const Json::Value* member = object.find(key.data(), key.data() + key.size());
    if (member == nullptr) return false;
    if (member->isString()) {
        // Straight from the value's own bytes: no temporary copy.
        const char* begin = nullptr;
        const char* end = nullptr;
        member->getString(&begin, &end);
        out.assign(begin, end);
        return true;
    }
    if (member->isBool()) {
        out = member->asBool() ? "true" : "false";
        return true;
    }
    return false;
}

}  // namespace PacketJson
