/*
 * Parses, navigates and edits an XML document held as one wide string. ParseDoc indexes it in
 * records that hold offsets into that string and are linked by record number to parent, first
 * child and next sibling; reading methods cut their results from the text. Finding, reading and
 * editing calls share one cursor (parent, main and child element, and the current node), so a find
 * decides what the next read or edit works on. Edits change the text through Replace, which also
 * moves the indexed offsets, and then refresh the cursor. Base64 coding stands apart from the
 * document.
 */
#include "CMarkupXml.h"

#include "CCharacterConversion.h"
#include "CLogger.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cwchar>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

constexpr size_t npos = std::wstring::npos;
// Offsets are 32-bit, as in the index records.
constexpr size_t kMaxDocLength = static_cast<size_t>(INT_MAX) - 64;

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// Characters that end a token (and, alone, are no token).
bool IsDelimiter(wchar_t c) {
    // Quotes are not in this set: Token deals with a leading quote itself, and a quote inside a
    // run of other characters stays part of that token.
    return c == L'<' || c == L'>' || c == L'=' || c == L'\\' || c == L'/' || c == L'?' || c == L'!';
}

// The range is half-open and an empty one counts as all space. InsertIntoContent needs that when
// the place is already right at a tag; BuildNodeText, which wants at least one character, checks
// for emptiness itself.
bool AllSpace(const std::wstring& text, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        if (!IsSpace(text[i])) return false;
    }
    return true;
}

// Paths use "/" here; "\" from Windows-style callers separates as well.
std::string NarrowPath(const wchar_t* path) {
    std::wstring wide(path);
    std::replace(wide.begin(), wide.end(), L'\\', L'/');
    return CCharacterConversion::GetUtf8FromeUnicode(wide);
}

constexpr const wchar_t kBase64Alphabet[] = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for a character outside the alphabet. "=" is one of those, so DecodeBase64 has to
// deal with padding before it asks here.
int Base64Value(wchar_t c) {
    if (c >= L'A' && c <= L'Z') return c - L'A';
    if (c >= L'a' && c <= L'z') return c - L'a' + 26;
    if (c >= L'0' && c <= L'9') return c - L'0' + 52;
    if (c == L'+') return 62;
    if (c == L'/') return 63;
    return -1;
}

}  // namespace

// ---- construction ----------------------------------------------------------

CMarkupXml::CMarkupXml() { SetDoc(nullptr); }

CMarkupXml::CMarkupXml(const CMarkupXml& other) { *this = other; }

CMarkupXml& CMarkupXml::operator=(const CMarkupXml& other) {
    if (this == &other) return *this;
    // The index and the cursor hold offsets and record numbers, not pointers, so they fit the
    // copied text as they are and nothing is parsed again.
    m_strDoc = other.m_strDoc;
    m_aPos = other.m_aPos;
    m_iPosParent = other.m_iPosParent;
    m_iPos = other.m_iPos;
    m_iPosChild = other.m_iPosChild;
    m_iPosFree = other.m_iPosFree;
    m_nNodeType = other.m_nNodeType;
    m_nNodeOffset = other.m_nNodeOffset;
    m_nNodeLength = other.m_nNodeLength;
    return *this;
}

CMarkupXml::~CMarkupXml() = default;

// ---- document and files ----------------------------------------------------

bool CMarkupXml::SetDoc(Text doc) {
    m_strDoc = doc.c_str();
    // Saved positions are record numbers of the old index and would name other elements in the new
    // one, so they go before the parse.
    m_mapSavedPos.clear();
    return ParseDoc();
}

bool CMarkupXml::SetDoc(const char* bytes, size_t length) {
    // Null or zero-length input becomes the empty document, for which ParseDoc returns false.
    if (bytes == nullptr || length == 0) return SetDoc(nullptr);
    m_strDoc = CCharacterConversion::GetUnicodeFromeUtf8(std::string(bytes, length));
    m_mapSavedPos.clear();
    return ParseDoc();
}

// Reads the whole file as UTF-8 and hands it to SetDoc. Whatever the failure, the document is
// empty afterwards and the reason is in m_strError; content from before the call is not kept.
bool CMarkupXml::Load(Text path) {
    const char* op = "CMarkupXml::Load";
    std::wstring error;
    if (path.IsNull() || *path.c_str() == L'\0') {
        error = L"No file name given";
    } else {
        std::string file = NarrowPath(path.c_str());
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            error = L"File not found";
            LOG_INFO(CLogger::getOutPutMsg(L"{} is not a file"), op, path.c_str());
        } else {
            std::ifstream in(file, std::ios::binary);
            std::string bytes;
            if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            // A file that could not be opened has the fail bit set without the end-of-file bit.
            // That tells it from a file that was opened and held nothing, which gets its own
            // message.
            if (!in && !in.eof()) {
                error = L"File cannot be read";
            } else if (bytes.empty()) {
                error = L"File is empty";
            } else if (SetDoc(bytes.data(), bytes.size())) {
                return true;
            } else {
                error = m_strError;
            }
            LOG_WARN(CLogger::getOutPutMsg(L"cannot load {}: {}"), op, path.c_str(), error);
        }
    }
    // A failed parse leaves the rejected text in m_strDoc, so the empty document is put in its
    // place. The reason waits in a local string and is stored last.
    SetDoc(nullptr);
    m_strError = error;
    return false;
}

// Returns true only after the finished temporary file has been renamed over the target. On an
// earlier failure the target keeps its old content and the temporary file is removed.
bool CMarkupXml::Save(Text path, Access access) const {
    namespace fs = std::filesystem;
    const char* op = "CMarkupXml::Save";
    if (path.IsNull() || *path.c_str() == L'\0') return false;
    fs::path target(NarrowPath(path.c_str()));
    std::error_code ec;
    // Replace what a link points at, not the link.
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec) target = resolved;
    }
    // A bare file name has no parent path and means the current folder. The temporary file has to
    // be in the target's own folder because a rename works only within one file system.
    fs::path folder = target.parent_path();
    if (folder.empty()) folder = ".";

    // A temporary file beside the target, renamed over it once complete:
    // readers see the old or the new document, never a part of one.
    static std::atomic<unsigned> s_counter{0};
    // The process id keeps two programs apart and the counter two saves in one program, so they do
    // not share a temporary file. For "a.xml" the first save of process 4242 uses
    // ".a.xml.4242-0.tmp".
    fs::path temp = folder / ("." + target.filename().string() + "." + std::to_string(GetCurrentProcessId()) + "-" +
                              std::to_string(s_counter.fetch_add(1)) + ".tmp");
    std::string bytes = CCharacterConversion::GetUtf8FromeUnicode(m_strDoc);
    // With "x" the open fails when the name already exists, so a leftover file or a link of that
    // name is not written to.
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    if (file == nullptr) {
        LOG_WARN(CLogger::getOutPutMsg(L"cannot create a temporary file for {}"), op, path.c_str());
        return false;
    }
    // In the steps that follow, the call stands before "&& ok" so that it runs even after an
    // earlier failure. fclose must run to release the file, and it can be the first to report a
    // write that did not reach the disk.
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::ferror(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok) {
        // An existing document keeps its mode unless it is to be private; a
        // new one is private (the suite's documents hold the user's settings
        // and tokens).
        fs::file_status status = fs::status(target, ec);
        if (access == Access::Keep && !ec && fs::is_regular_file(status)) fs::permissions(temp, status.permissions(), ec);
        else fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
        fs::rename(temp, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temp, ec);
        LOG_WARN(CLogger::getOutPutMsg(L"cannot write {}"), op, path.c_str());
    }
    return ok;
}

// Record 0 stands for the document itself, so a root element shows as its first child. This turns
// false again when the root is removed, although its dead record still counts in the size.
bool CMarkupXml::IsWellFormed() const { return m_aPos.size() > 1 && m_aPos[0].iChild > 0; }

// ---- parsing ---------------------------------------------------------------

bool CMarkupXml::Fail(const std::wstring& message) {
    m_strError = message;
    return false;
}

// Appends a record and returns its number. The vector may move in memory, so a reference to a
// record taken before this call must not be used after it. Numbers of removed elements are not
// given out again until the next ParseDoc, which lets RestorePos recognise them as dead.
int CMarkupXml::NewRecord() {
    // The index grows by half its size when full.
    if (m_aPos.size() == m_aPos.capacity())
        m_aPos.reserve(m_aPos.capacity() + std::max<size_t>(m_aPos.capacity() / 2, 8));
    m_aPos.push_back(ElemPos{});
    m_iPosFree = static_cast<int>(m_aPos.size());
    return m_iPosFree - 1;
}

// Rebuilds the index from m_strDoc and sets the cursor to the document level. It returns after the
// root element, so what follows the root's end is not checked here.
bool CMarkupXml::ParseDoc() {
    m_aPos.clear();
    m_aPos.reserve(m_strDoc.size() / 64 + 8);
    // Record 0 is the document: its iChild is the root, and 0 as a record number means "none" in
    // the links and in the cursor.
    m_aPos.push_back(ElemPos{});
    m_iPosFree = 1;
    SetMain(0, 0, 0);
    // An empty document is not well formed, but it sets no error text.
    if (m_strDoc.empty()) return false;
    if (m_strDoc.size() > kMaxDocLength) return Fail(L"Document too large");
    int pos = 0;
    int root = ParseElement(pos, 0);
    if (root > 0) {
        m_aPos[0].iChild = root;
        return true;
    }
    // ParseElement sets the error text for -1 but not for 0, which means an end tag came first. At
    // the document level there is nothing it could close.
    if (root == 0) Fail(L"End tag found before any element");
    // Records made before the error are dropped together, so no half-built tree can be navigated.
    m_aPos.resize(1);
    m_iPosFree = 1;
    return false;
}

// Finds the token at or after `from`, skipping leading space. A quoted run is one token with both
// its quotes, and reaches to the end of the text when it is not closed; "/", "?" and "!" are
// tokens of length 1. False means the end of the text or one of the other delimiters. In `<a
// b="1">`, from 1 gives start 1 and length 1, the "a".
bool CMarkupXml::Token(int from, int& start, int& length) const {
    const int n = static_cast<int>(m_strDoc.size());
    int p = from;
    while (p < n && IsSpace(m_strDoc[p])) ++p;
    if (p >= n) return false;
    wchar_t c = m_strDoc[p];
    start = p;
    if (c == L'"' || c == L'\'') {
        size_t q = m_strDoc.find(c, p + 1);
        length = (q == npos ? n : static_cast<int>(q) + 1) - p;
        return true;
    }
    if (c == L'/' || c == L'?' || c == L'!') {
        length = 1;
        return true;
    }
    if (IsDelimiter(c)) return false;
    int e = p;
    while (e < n && !IsSpace(m_strDoc[e]) && !IsDelimiter(m_strDoc[e])) ++e;
    length = e - p;
    return true;
}

// Sets `end` to the offset just past the node, and leaves it alone when the closing mark is
// missing. For "<!--x-->" at offset 0, `at` is 1, "-->" is found at 5 and `end` is 8.
bool CMarkupXml::FindNodeEnd(int at, int& type, int& end) const {
    // `at` is the "?" or "!" after the "<".
    size_t found = npos;
    if (m_strDoc[at] == L'?') {
        type = NodeProcessingInstruction;
        // The search starts behind the opening mark so that its characters cannot serve for the
        // closing one too: "<?>" is not a complete node. NodeContent relies on this when it
        // subtracts both marks from the length.
        found = m_strDoc.find(L"?>", at + 1);
        if (found != npos) end = static_cast<int>(found) + 2;
    } else if (m_strDoc.compare(at, 3, L"!--") == 0) {
        type = NodeComment;
        found = m_strDoc.find(L"-->", at + 3);
        if (found != npos) end = static_cast<int>(found) + 3;
    } else if (m_strDoc.compare(at, 8, L"![CDATA[") == 0) {
        type = NodeCData;
        found = m_strDoc.find(L"]]>", at + 8);
        if (found != npos) end = static_cast<int>(found) + 3;
    } else {
        type = NodeDocType;
        // An internal subset in brackets holds declarations with their own ">", so only a ">"
        // outside brackets ends the node. `<!DOCTYPE a [<!ELEMENT a ANY>]>` ends at its last
        // character.
        int depth = 0;
        for (size_t p = at + 1; p < m_strDoc.size(); ++p) {
            wchar_t c = m_strDoc[p];
            if (c == L'[') {
                ++depth;
            } else if (c == L']') {
                if (depth > 0) --depth;
            } else if (c == L'>' && depth == 0) {
                found = p;
                end = static_cast<int>(p) + 1;
                break;
            }
        }
    }
    return found != npos;
}

bool CMarkupXml::FindStartTagEnd(int from, int& gt) const {
    // Quoted attribute values may hold ">".
    for (size_t p = from; p < m_strDoc.size(); ++p) {
        wchar_t c = m_strDoc[p];
        if (c == L'"' || c == L'\'') {
            // `p` lands on the closing quote and the loop steps past it. A quote that is never
            // closed means that the tag has no end.
            p = m_strDoc.find(c, p + 1);
            if (p == npos) return false;
        } else if (c == L'>') {
            gt = static_cast<int>(p);
            return true;
        }
    }
    return false;
}

// Parses one element at the level of `iParentTop`, from `pos`, with all its
// descendants (an explicit stack, so deep nesting cannot exhaust the call
// stack). Returns its record, 0 when the parent's end tag comes first (`pos`
// is then at its "<"), -1 on an error (the error text is set).
int CMarkupXml::ParseElement(int& pos, int iParentTop) {
    // One open element: iElem is its record and iLast its latest child so far, 0 before the first.
    // Keeping iLast links a further child without a walk along its siblings.
    struct Frame {
        int iElem;
        int iLast;
    };
    std::vector<Frame> stack;
    auto fail = [this](const std::wstring& message) {
        Fail(message);
        return -1;
    };
    for (;;) {
        // One round handles one "<". Comments and similar nodes are stepped over, an end tag
        // closes the top frame, and a start tag makes a record. Text gets no record; NodeAt finds
        // it later from the offsets between the tags.
        size_t ltAt = m_strDoc.find(L'<', pos);
        if (ltAt == npos) {
            if (stack.empty()) return fail(L"Element tag not found");
            return fail(L"End tag of " + ElemName(stack.back().iElem) + L" element not found");
        }
        const int lt = static_cast<int>(ltAt);
        int ts = 0;
        int tl = 0;
        if (!Token(lt + 1, ts, tl)) return fail(L"Abrupt end within tag");
        wchar_t c = m_strDoc[ts];
        if (c == L'"' || c == L'\'') return fail(L"Tag starts with quote");
        if (c == L'?' || c == L'!') {
            int type = 0;
            int end = 0;
            if (!FindNodeEnd(ts, type, end)) return fail(L"Invalid node");
            pos = end;
            continue;
        }
        if (c == L'/') {
            if (stack.empty()) {
                pos = lt;
                return 0;
            }
            const int iElem = stack.back().iElem;
            std::wstring name = ElemName(iElem);
            int ns = 0;
            int nl = 0;
            if (!Token(ts + 1, ns, nl)) return fail(L"End tag not completed for element " + name);
            // Names must match exactly, case included, so "</A>" does not close "<a>". What stands
            // between the name and the next ">" is passed over.
            if (m_strDoc.compare(ns, nl, name) != 0) return fail(L"End tag does not correspond to " + name);
            size_t gt = m_strDoc.find(L'>', ns + nl);
            if (gt == npos) return fail(L"End tag not completed for element " + name);
            m_aPos[iElem].nEndL = lt;
            m_aPos[iElem].nEndR = static_cast<int>(gt);
            pos = static_cast<int>(gt) + 1;
            stack.pop_back();
            // The element this call began with is closed. `pos` is already just past it, and the
            // text behind it is left to the caller.
            if (stack.empty()) return iElem;
            continue;
        }
        int gt = 0;
        if (!FindStartTagEnd(ts + tl, gt)) return fail(L"End of tag not found");
        const int i = NewRecord();
        // The reference holds until the end of the round because no further record is added in it.
        // Only links of other records are written below.
        ElemPos& e = m_aPos[i];
        e.nStartL = lt;
        e.nStartR = gt;
        e.iParent = stack.empty() ? iParentTop : stack.back().iElem;
        if (!stack.empty()) {
            Frame& f = stack.back();
            // Children are met in text order, so a sibling chain is sorted by nStartL. ChildAt,
            // LinkNewElement and FindElem stop early on the strength of that.
            if (f.iLast) {
                m_aPos[f.iLast].iNext = i;
            } else {
                m_aPos[f.iElem].iChild = i;
            }
            f.iLast = i;
        }
        pos = gt + 1;
        // A "/" right before ">" closes the element at once. Equal nStartR and nEndR are the mark
        // IsEmptyElem tests: "<a/>" at offset 0 gets nStartL 0, nEndL 2, and 3 for both nStartR
        // and nEndR.
        if (m_strDoc[gt - 1] == L'/') {
            e.nEndL = gt - 1;
            e.nEndR = gt;
            if (stack.empty()) return i;
            continue;
        }
        stack.push_back(Frame{i, 0});
    }
}

// ---- reading helpers -------------------------------------------------------

bool CMarkupXml::IsLive(int i) const {
    // Record 0 is the document and no element. MarkDead sets iParent to -1, while the root's
    // iParent is 0, so the test must accept 0.
    return i > 0 && i < static_cast<int>(m_aPos.size()) && m_aPos[i].iParent >= 0;
}

// True for "<a/>" but not for "<a></a>", which has an end tag of its own and can take content
// without being rewritten.
bool CMarkupXml::IsEmptyElem(int i) const { return m_aPos[i].nEndR == m_aPos[i].nStartR; }

// The name is read from the text each time, not stored in the record. Record 0 and a missing token
// give an empty name.
std::wstring CMarkupXml::ElemName(int i) const {
    int start = 0;
    int length = 0;
    if (i <= 0 || !Token(m_aPos[i].nStartL + 1, start, length)) return {};
    return m_strDoc.substr(start, length);
}

int CMarkupXml::ContentStart(int iParent) const { return iParent ? m_aPos[iParent].nStartR + 1 : 0; }

// Together with ContentStart this bounds the content as a half-open range; record 0 spans the
// whole text. For "<a/>" both return nStartR + 1, so the range is empty.
int CMarkupXml::ContentEnd(int iParent) const {
    if (!iParent) return static_cast<int>(m_strDoc.size());
    return IsEmptyElem(iParent) ? m_aPos[iParent].nStartR + 1 : m_aPos[iParent].nEndL;
}

// Finds the child whose "<" is exactly at `offset`, or 0. The walk can stop at the first child
// behind the offset because siblings are in text order.
int CMarkupXml::ChildAt(int iParent, int offset) const {
    for (int i = m_aPos[iParent].iChild; i > 0; i = m_aPos[i].iNext) {
        if (m_aPos[i].nStartL == offset) return i;
        if (m_aPos[i].nStartL > offset) break;
    }
    return 0;
}

// Records link forwards only, so the chain is walked from the parent's first child. 0 means that
// `i` is that first child.
int CMarkupXml::PrevSibling(int i) const {
    int prev = 0;
    for (int s = m_aPos[m_aPos[i].iParent].iChild; s > 0 && s != i; s = m_aPos[s].iNext) prev = s;
    return prev;
}

// Describes the node that begins at `pos` in the content of `iParent`. The type is NodeNone at the
// end of the content and at a tag that is not an indexed child. A node found has a length of at
// least 1, so a caller that goes on at offset + length gets to the end.
CMarkupXml::NodePos CMarkupXml::NodeAt(int iParent, int pos) const {
    NodePos node;
    const int end = ContentEnd(iParent);
    if (pos < ContentStart(iParent) || pos >= end) return node;
    if (m_strDoc[pos] != L'<') {
        size_t lt = m_strDoc.find(L'<', pos);
        int stop = lt == npos ? end : std::min(end, static_cast<int>(lt));
        node.type = AllSpace(m_strDoc, pos, stop) ? NodeWhitespace : NodeText;
        node.offset = pos;
        node.length = stop - pos;
        return node;
    }
    if (pos + 1 >= static_cast<int>(m_strDoc.size())) return node;
    wchar_t c = m_strDoc[pos + 1];
    if (c == L'?' || c == L'!') {
        int type = 0;
        int stop = 0;
        if (!FindNodeEnd(pos + 1, type, stop) || stop > end) return node;
        node.type = type;
        node.offset = pos;
        node.length = stop - pos;
        return node;
    }
    int child = c == L'/' ? 0 : ChildAt(iParent, pos);
    if (!child) return node;  // an end tag, or text beyond the indexed root
    node.type = NodeElement;
    node.offset = pos;
    node.length = m_aPos[child].nEndR + 1 - pos;
    return node;
}

// Searches the start tag of `i`. With a name, it finds the attribute with a quoted value and sets
// valueStart and valueEnd around the text between the quotes. With an empty name, valueStart holds
// a zero-based count on entry and the end of that name on return, and valueEnd may be -1.
bool CMarkupXml::FindAttrib(int i, const std::wstring& name, int& nameStart, int& valueStart, int& valueEnd) const {
    const ElemPos& e = m_aPos[i];
    int ts = 0;
    int tl = 0;
    if (!Token(e.nStartL + 1, ts, tl)) return false;
    // In "<a/>" the attributes end at the slash, otherwise at the ">". Without this the slash
    // would be read as an attribute name.
    const int limit = IsEmptyElem(i) ? e.nEndL : e.nStartR;
    int p = ts + tl;
    int count = 0;
    while (p < limit) {
        if (IsSpace(m_strDoc[p])) {
            ++p;
            continue;
        }
        int start = p;
        while (p < limit && !IsSpace(m_strDoc[p]) && m_strDoc[p] != L'=' && m_strDoc[p] != L'"' &&
               m_strDoc[p] != L'\'')
            ++p;
        if (p == start) {  // a stray quote or "="
            ++p;
            continue;
        }
        const int nameEnd = p;
        while (p < limit && IsSpace(m_strDoc[p])) ++p;
        int vs = -1;
        int ve = -1;
        if (p < limit && m_strDoc[p] == L'=') {
            ++p;
            while (p < limit && IsSpace(m_strDoc[p])) ++p;
            if (p < limit && (m_strDoc[p] == L'"' || m_strDoc[p] == L'\'')) {
                size_t q = m_strDoc.find(m_strDoc[p], p + 1);
                if (q == npos || static_cast<int>(q) >= limit) return false;
                vs = p + 1;
                ve = static_cast<int>(q);
                p = ve + 1;
            } else {
                while (p < limit && !IsSpace(m_strDoc[p])) ++p;  // unquoted: not recognised
            }
        }
        // An empty `name` with a count in `valueStart` asks for the n-th name.
        if (name.empty() ? count == valueStart
                         : (nameEnd - start == static_cast<int>(name.size()) &&
                            m_strDoc.compare(start, name.size(), name) == 0 && vs >= 0)) {
            nameStart = start;
            valueStart = name.empty() ? nameEnd : vs;
            valueEnd = ve;
            return true;
        }
        // Names without a quoted value are counted too, so GetAttribName lists them although a
        // search by name passes over them.
        ++count;
    }
    return false;
}

// A missing element, a missing attribute and an empty value all give empty text. The empty name is
// refused here because FindAttrib would take it as a request by number.
std::wstring CMarkupXml::ElemAttrib(int i, Text name) const {
    if (!IsLive(i) || name.IsNull() || *name.c_str() == L'\0') return {};
    int ns = 0;
    int vs = 0;
    int ve = 0;
    if (!FindAttrib(i, name.c_str(), ns, vs, ve)) return {};
    return UnescapeText(m_strDoc.substr(vs, ve - vs));
}

// Gives text for elements without child elements; one that has children, or is written "<a/>",
// gives empty text.
std::wstring CMarkupXml::ElemData(int i) const {
    if (!IsLive(i) || m_aPos[i].iChild || IsEmptyElem(i)) return {};
    const int start = ContentStart(i);
    const int end = m_aPos[i].nEndL;
    int p = start;
    while (p < end && IsSpace(m_strDoc[p])) ++p;
    // When a CDATA section comes first, leading space is dropped and the section's text is
    // returned as written, with "&lt;" left alone. Other content is unescaped and keeps its
    // surrounding space.
    if (m_strDoc.compare(p, 9, L"<![CDATA[") == 0) {
        size_t close = m_strDoc.find(L"]]>", p + 9);
        int stop = close == npos ? end : std::min(end, static_cast<int>(close));
        return m_strDoc.substr(p + 9, stop - (p + 9));
    }
    return UnescapeText(m_strDoc.substr(start, end - start));
}

std::wstring CMarkupXml::NodeContent(const NodePos& node) const {
    std::wstring text = m_strDoc.substr(node.offset, node.length);
    switch (node.type) {
    case NodeText:
    case NodeWhitespace: return UnescapeText(text);
    // The numbers are the lengths of the marks: 9 for "<![CDATA[" plus 3 for "]]>" make 12, and
    // the cases below work the same way. "<!--x-->" has 8 characters, so substr(4, 1) gives "x".
    case NodeCData: return text.substr(9, text.size() - 12);
    case NodeProcessingInstruction: return text.substr(2, text.size() - 4);
    case NodeComment: return text.substr(4, text.size() - 7);
    default: return text;
    }
}

// Sets the cursor to elements and derives the current node's type, offset and length from the
// record. Editing methods call it with an unchanged position for that second effect: the main
// element's length may have changed with the edit.
void CMarkupXml::SetMain(int iParent, int iPos, int iChild) {
    m_iPosParent = iParent;
    m_iPos = iPos;
    m_iPosChild = iChild;
    if (iPos) {
        m_nNodeType = NodeElement;
        m_nNodeOffset = m_aPos[iPos].nStartL;
        m_nNodeLength = m_aPos[iPos].nEndR + 1 - m_nNodeOffset;
    } else {
        m_nNodeType = NodeNone;
        m_nNodeOffset = 0;
        m_nNodeLength = 0;
    }
}

// Follows `path` from the sibling `iStart` on: a name (or "*", or nothing:
// any element) per level, "/" going down to the children of a match.
bool CMarkupXml::FindPath(int iStart, const wchar_t* path, int& found) const {
    const wchar_t* p = path;
    int i = iStart;
    for (;;) {
        // At each level the first match among the siblings is taken and there is no return to a
        // later one. For "a/b" the first "a" is entered, and the search fails if it has no child
        // "b", even if a second "a" has one.
        const wchar_t* nameEnd = p;
        while (*nameEnd && *nameEnd != L' ' && *nameEnd != L'=' && *nameEnd != L'/' && *nameEnd != L'[') ++nameEnd;
        std::wstring_view name(p, nameEnd - p);
        const bool any = name.empty() || name == L"*";
        while (i > 0 && !(any || ElemName(i) == name)) i = m_aPos[i].iNext;
        if (i <= 0) return false;
        // A "/" with nothing behind it does not go down a level, so "a/" finds the same element as
        // "a".
        if (*nameEnd != L'/' || nameEnd[1] == L'\0') {
            found = i;
            return true;
        }
        p = nameEnd + 1;
        i = m_aPos[i].iChild;
    }
}

// ---- navigation ------------------------------------------------------------

bool CMarkupXml::FindElem(Text path) {
    const wchar_t* p = path.c_str();
    int start = 0;
    // There are three places to start: a leading "/" means the root, a current non-element node
    // means the first sibling element behind it, and otherwise the search goes on after the main
    // element. Repeated calls with the same name therefore step through the matches, and a failed
    // call leaves the cursor alone.
    if (*p == L'/') {
        ++p;
        start = m_aPos[0].iChild;
    } else if (m_nNodeType > NodeElement) {
        const int after = m_nNodeOffset + m_nNodeLength;
        for (start = m_aPos[m_iPosParent].iChild; start > 0 && m_aPos[start].nStartL < after;)
            start = m_aPos[start].iNext;
    } else {
        // With no main element the search starts at the parent's first child, which is what
        // IntoElem and ResetMainPos prepare.
        start = m_iPos ? m_aPos[m_iPos].iNext : m_aPos[m_iPosParent].iChild;
    }
    int found = 0;
    if (!FindPath(start, p, found)) return false;
    SetMain(m_aPos[found].iParent, found, 0);
    return true;
}

bool CMarkupXml::FindChildElem(Text path) {
    // FindElem below may already have moved the cursor when the child search fails, so the whole
    // position is kept and put back.
    const int saved[3] = {m_iPosParent, m_iPos, m_iPosChild};
    const NodePos savedNode{m_nNodeType, m_nNodeOffset, m_nNodeLength};
    if (m_nNodeType != NodeElement && !FindElem()) return false;
    const wchar_t* p = path.c_str();
    int start = 0;
    if (*p == L'/') {
        ++p;
        start = m_aPos[0].iChild;
    } else {
        start = m_iPosChild ? m_aPos[m_iPosChild].iNext : m_aPos[m_iPos].iChild;
    }
    int found = 0;
    // The root has parent 0 and cannot be a child position, so a path that ends at the root fails
    // here.
    if (FindPath(start, p, found) && m_aPos[found].iParent > 0) {
        const int main = m_aPos[found].iParent;
        SetMain(m_aPos[main].iParent, main, found);
        return true;
    }
    m_iPosParent = saved[0];
    m_iPos = saved[1];
    m_iPosChild = saved[2];
    m_nNodeType = savedNode.type;
    m_nNodeOffset = savedNode.offset;
    m_nNodeLength = savedNode.length;
    return false;
}

bool CMarkupXml::IntoElem() {
    if (!m_iPos || m_nNodeType != NodeElement) return false;
    // The child position becomes the main one, one level down. After FindChildElem the next
    // FindElem goes on behind that child; without a child position it starts at the first child.
    SetMain(m_iPos, m_iPosChild, 0);
    return true;
}

bool CMarkupXml::OutOfElem() {
    if (!m_iPosParent) return false;
    // The reverse of IntoElem: the parent becomes the main element and the old main element its
    // child position, so FindChildElem goes on behind it.
    SetMain(m_aPos[m_iPosParent].iParent, m_iPosParent, m_nNodeType == NodeElement ? m_iPos : 0);
    return true;
}

void CMarkupXml::ResetPos() { SetMain(0, 0, 0); }

void CMarkupXml::ResetMainPos() { SetMain(m_iPosParent, 0, 0); }

void CMarkupXml::ResetChildPos() { m_iPosChild = 0; }

bool CMarkupXml::SavePos(Text name) {
    if (name.IsNull()) return false;
    // A second save under the same name replaces the first. On a non-element node the main
    // position is saved as 0, since a saved position records elements only.
    m_mapSavedPos[name.c_str()] = SavedPos{m_iPosParent, m_nNodeType == NodeElement ? m_iPos : 0, m_iPosChild};
    return true;
}

bool CMarkupXml::RestorePos(Text name) {
    if (name.IsNull()) return false;
    auto it = m_mapSavedPos.find(name.c_str());
    if (it == m_mapSavedPos.end()) return false;
    const SavedPos& s = it->second;
    // Elements removed since then invalidate the saved position.
    if ((s.iParent && !IsLive(s.iParent)) || (s.iPos && (!IsLive(s.iPos) || m_aPos[s.iPos].iParent != s.iParent)) ||
        (s.iChild && (!IsLive(s.iChild) || m_aPos[s.iChild].iParent != s.iPos)))
        return false;
    SetMain(s.iParent, s.iPos, s.iChild);
    return true;
}

// `start` is the offset of the element's "<" and `end` that of its last ">", so the length is end
// - start + 1. Neither is set when the result is false.
bool CMarkupXml::GetOffsets(int& start, int& end) const {
    if (!m_iPos || m_nNodeType != NodeElement) return false;
    start = m_aPos[m_iPos].nStartL;
    end = m_aPos[m_iPos].nEndR;
    return true;
}

// Moves to the next node whose type is in the bit mask `types` (0 takes the first one met) among
// the content of the current parent. When none is left it returns NodeNone and the cursor stays
// where it was.
int CMarkupXml::FindNode(int types) {
    const int iParent = m_iPosParent;
    int pos = ContentStart(iParent);
    // Type, offset and length all zero mean a fresh position, which starts at the beginning of the
    // content. RemoveNode leaves NodeNone with an offset, and the search then goes on from that
    // offset.
    if (m_nNodeType != NodeNone || m_nNodeOffset != 0 || m_nNodeLength != 0)
        pos = std::max(pos, m_nNodeOffset + m_nNodeLength);
    for (;;) {
        NodePos node = NodeAt(iParent, pos);
        if (node.type == NodeNone) return NodeNone;
        if (types == 0 || (node.type & types)) {
            if (node.type == NodeElement) {
                SetMain(iParent, ChildAt(iParent, node.offset), 0);
            } else {
                m_iPos = 0;
                m_iPosChild = 0;
                m_nNodeType = node.type;
                m_nNodeOffset = node.offset;
                m_nNodeLength = node.length;
            }
            return node.type;
        }
        pos = node.offset + node.length;
    }
}

// ---- reading ---------------------------------------------------------------

std::wstring CMarkupXml::GetTagName() const {
    int start = 0;
    int length = 0;
    switch (m_nNodeType) {
    case NodeElement: return ElemName(m_iPos);
    case NodeText:
    case NodeWhitespace: return L"#text";
    case NodeCData: return L"#cdata-section";
    case NodeComment: return L"#comment";
    case NodeProcessingInstruction:
        // The 2 steps over "<?", so the token found is the target, "xml" in `<?xml
        // version="1.0"?>`.
        if (!Token(m_nNodeOffset + 2, start, length)) return {};
        return m_strDoc.substr(start, length);
    case NodeDocType:
        // "<!DOCTYPE name ...": the token after the keyword.
        if (!Token(m_nNodeOffset + 2, start, length) || !Token(start + length, start, length)) return {};
        if (start >= m_nNodeOffset + m_nNodeLength) return {};
        return m_strDoc.substr(start, length);
    default: return {};
    }
}

std::wstring CMarkupXml::GetChildTagName() const { return m_iPosChild ? ElemName(m_iPosChild) : std::wstring(); }

std::wstring CMarkupXml::GetData() const {
    if (m_nNodeType > NodeElement) return NodeContent(NodePos{m_nNodeType, m_nNodeOffset, m_nNodeLength});
    return m_iPos ? ElemData(m_iPos) : std::wstring();
}

std::wstring CMarkupXml::GetChildData() const { return m_iPosChild ? ElemData(m_iPosChild) : std::wstring(); }

std::wstring CMarkupXml::GetAttrib(Text name) const {
    return m_nNodeType == NodeElement ? ElemAttrib(m_iPos, name) : std::wstring();
}

std::wstring CMarkupXml::GetChildAttrib(Text name) const { return ElemAttrib(m_iPosChild, name); }

// The default also stands in for an attribute that is present but empty, because GetAttrib gives
// empty text for both.
std::wstring CMarkupXml::GetAttrib(Text name, Text def) const {
    std::wstring value = GetAttrib(name);
    return value.empty() ? std::wstring(def.c_str()) : value;
}

std::wstring CMarkupXml::GetChildAttrib(Text name, Text def) const {
    std::wstring value = GetChildAttrib(name);
    return value.empty() ? std::wstring(def.c_str()) : value;
}

std::wstring CMarkupXml::GetAttribName(int n) const {
    if (!m_iPos || m_nNodeType != NodeElement || n < 0) return {};
    int ns = 0;
    // This variable carries the wanted number into FindAttrib and comes back as the end of the
    // name.
    int nameEnd = n;
    int ve = 0;
    if (!FindAttrib(m_iPos, std::wstring(), ns, nameEnd, ve)) return {};
    return m_strDoc.substr(ns, nameEnd - ns);
}

// Returns the child's markup as it stands in the text, with the space behind it when that space
// runs up to a tag or the end of the document. Space in front of other text belongs to that text
// and is left out.
std::wstring CMarkupXml::GetChildSubDoc() const {
    if (!m_iPosChild) return {};
    const ElemPos& e = m_aPos[m_iPosChild];
    size_t end = e.nEndR + 1;
    size_t p = end;
    while (p < m_strDoc.size() && IsSpace(m_strDoc[p])) ++p;
    if (p == m_strDoc.size() || m_strDoc[p] == L'<') end = p;
    return m_strDoc.substr(e.nStartL, end - e.nStartL);
}

// The cursor moves to the element found, so later reads and edits work on it too. An empty result
// can mean not found or no data.
std::wstring CMarkupXml::FindGetData(Text path) { return FindElem(path) ? GetData() : std::wstring(); }

// ---- editing helpers -------------------------------------------------------

void CMarkupXml::Replace(int offset, int oldLength, const std::wstring& text) {
    // Exchanges a stretch of text and moves the offsets of the elements linked in the tree. A new
    // element must therefore be linked after this call, when its offsets are already right, and a
    // removed one unlinked before it. Offsets inside the replaced stretch are not mended here;
    // InsertIntoContent sets such fields itself.
    const int delta = static_cast<int>(text.size()) - oldLength;
    const size_t needed = m_strDoc.size() + text.size() - oldLength;
    if (needed > m_strDoc.capacity())
        m_strDoc.reserve(std::max({needed, m_strDoc.capacity() + m_strDoc.capacity() / 2, size_t{200}}));
    m_strDoc.replace(offset, oldLength, text);
    if (delta == 0) return;
    // Everything from the end of the replaced range on moves by `delta`.
    const int threshold = offset + oldLength;
    // A field exactly at the threshold moves as well. Inserting 5 characters at offset 10 takes a
    // tag that starts at 10 to 15 and leaves one that ends at 9, so text put in at an element's
    // "<" lands in front of it.
    auto shift = [&](int& field) {
        if (field >= threshold) field += delta;
    };
    int i = m_aPos[0].iChild;
    while (i > 0) {
        ElemPos& e = m_aPos[i];
        const bool before = e.nEndR < threshold;  // the whole subtree lies before the edit
        shift(e.nStartL);
        shift(e.nStartR);
        shift(e.nEndL);
        shift(e.nEndR);
        // The tree is walked by its links alone: down to the first child, else on to the next
        // sibling, climbing while there is none. Climbing from the root reaches 0 and ends the
        // walk.
        if (e.iChild && !before) {
            i = e.iChild;
            continue;
        }
        while (i > 0 && m_aPos[i].iNext == 0) i = m_aPos[i].iParent;
        if (i > 0) i = m_aPos[i].iNext;
    }
    // The node's offset follows the edit but m_nNodeLength does not, so callers set it afterwards,
    // mostly through SetMain.
    shift(m_nNodeOffset);
}

// Puts `text` into the content of `iParent` and returns the offset where it begins, which can
// differ from `ref`. `newLines` matters only for a parent written as "<a/>", where `ref` is
// ignored.
int CMarkupXml::InsertIntoContent(int iParent, int ref, bool beforeNextTag, bool newLines, const std::wstring& text) {
    if (iParent && IsEmptyElem(iParent)) {
        // "<a/>" becomes "<a>", the new content and "</a>".
        const int slash = m_aPos[iParent].nEndL;
        const std::wstring open = newLines ? L">\r\n" : L">";
        Replace(slash, 1, open + text + L"</" + ElemName(iParent));
        m_aPos[iParent].nStartR = slash;
        // Putting "x" into "<a/>" without line breaks replaces the slash at 2 by ">x</a" and gives
        // "<a>x</a>". nStartR becomes 2 and nEndL 2 + 1 + 1 = 4, while Replace has already taken
        // nEndR from 3 to 7, the old ">" that now closes the end tag.
        m_aPos[iParent].nEndL = slash + static_cast<int>(open.size() + text.size());
        return slash + static_cast<int>(open.size());
    }
    int at = ref;
    if (beforeNextTag) {
        // Only whitespace up to the next tag: the new text goes just before
        // that tag, so that it stands on a line of its own.
        const int end = ContentEnd(iParent);
        size_t lt = m_strDoc.find(L'<', ref);
        int next = lt == npos ? end : std::min(end, static_cast<int>(lt));
        if (AllSpace(m_strDoc, ref, next)) at = next;
    }
    Replace(at, 0, text);
    return at;
}

// Hooks a record into its parent's chain by its nStartL, which must be set already. This keeps
// siblings in text order, as the searches by offset expect.
int CMarkupXml::LinkNewElement(int iParent, int iNew) {
    m_aPos[iNew].iParent = iParent;
    int prev = 0;
    for (int s = m_aPos[iParent].iChild; s > 0 && m_aPos[s].nStartL < m_aPos[iNew].nStartL; s = m_aPos[s].iNext)
        prev = s;
    if (prev) {
        m_aPos[iNew].iNext = m_aPos[prev].iNext;
        m_aPos[prev].iNext = iNew;
    } else {
        m_aPos[iNew].iNext = m_aPos[iParent].iChild;
        m_aPos[iParent].iChild = iNew;
    }
    return iNew;
}

// True when the document level holds nothing but space, comments, processing instructions and a
// document type, or is empty. An element, text or CDATA there rules out adding a root.
bool CMarkupXml::DocLevelHoldsOnlyNodes() const {
    int pos = !m_strDoc.empty() && m_strDoc[0] == 0xFEFF ? 1 : 0;  // a byte-order mark is no text
    const int size = static_cast<int>(m_strDoc.size());
    while (pos < size) {
        NodePos node = NodeAt(0, pos);
        if (node.type == NodeNone || node.type == NodeText || node.type == NodeCData || node.type == NodeElement)
            return false;
        pos = node.offset + node.length;
    }
    return true;
}

// Adds an empty or text-only element beside the main position or, with `child`, under the main
// element. `insert` places it before the reference element or node instead of after it; with no
// reference it goes to the start or the end of the content. A root is appended to the document
// whatever `insert` says.
bool CMarkupXml::AddElement(bool insert, bool child, Text name, Text data) {
    if (!IsValidName(name)) return false;
    int iParent = 0;
    int iRef = 0;
    if (child) {
        if (!m_iPos || m_nNodeType != NodeElement) return false;
        iParent = m_iPos;
        iRef = m_iPosChild;
    } else {
        iParent = m_iPosParent;
        iRef = m_iPos;
    }
    const std::wstring tag = name.c_str();
    const std::wstring content = EscapeText(data.c_str(), false);
    std::wstring text = content.empty() ? L"<" + tag + L"/>" : L"<" + tag + L">" + content + L"</" + tag + L">";
    // Taken before the line break is added, so that the offsets computed below end at the
    // element's own ">".
    const int length = static_cast<int>(text.size());
    text += L"\r\n";

    int at = 0;
    if (iParent == 0) {
        // One root only; it goes at the end, after the declaration and
        // whatever other nodes the document holds.
        if (m_aPos[0].iChild || !DocLevelHoldsOnlyNodes()) return false;
        at = static_cast<int>(m_strDoc.size());
        Replace(at, 0, text);
    } else {
        int ref = 0;
        if (!child && m_nNodeType > NodeElement) {
            ref = insert ? m_nNodeOffset : m_nNodeOffset + m_nNodeLength;
        } else if (iRef) {
            ref = insert ? m_aPos[iRef].nStartL : m_aPos[iRef].nEndR + 1;
        } else {
            ref = insert ? ContentStart(iParent) : ContentEnd(iParent);
        }
        at = InsertIntoContent(iParent, ref, true, true, text);
    }
    const int i = NewRecord();
    ElemPos& e = m_aPos[i];
    e.nStartL = at;
    // "<a/>" at offset 0 has length 4: nStartR and nEndR are 3 and nEndL is 2. "<a>x</a>" has
    // length 8: nStartR is 0 + 1 + 1 = 2, nEndL is 2 + 1 + 1 = 4 and nEndR is 7.
    if (content.empty()) {
        e.nStartR = at + length - 1;
        e.nEndL = e.nStartR - 1;
        e.nEndR = e.nStartR;
    } else {
        e.nStartR = at + static_cast<int>(tag.size()) + 1;
        e.nEndL = e.nStartR + 1 + static_cast<int>(content.size());
        e.nEndR = at + length - 1;
    }
    LinkNewElement(iParent, i);
    if (child) {
        SetMain(m_iPosParent, m_iPos, i);
    } else {
        SetMain(iParent, i, 0);
    }
    return true;
}

// Adds a parsed piece as a child of the main element, before or after the current child. The piece
// is checked in a document of its own first, so malformed input is refused before this document
// changes.
bool CMarkupXml::AddSubDoc(bool insert, Text subDoc) {
    if (!m_iPos || m_nNodeType != NodeElement) return false;
    CMarkupXml sub;
    if (!sub.SetDoc(subDoc)) return false;
    const ElemPos& root = sub.m_aPos[sub.m_aPos[0].iChild];
    // Only the root element is taken over; a declaration or comments around it would not belong
    // inside another element.
    const std::wstring text = sub.m_strDoc.substr(root.nStartL, root.nEndR + 1 - root.nStartL) + L"\r\n";
    if (m_strDoc.size() + text.size() > kMaxDocLength) return false;
    const int iParent = m_iPos;
    const int iRef = m_iPosChild;
    int ref = 0;
    if (iRef) {
        ref = insert ? m_aPos[iRef].nStartL : m_aPos[iRef].nEndR + 1;
    } else {
        ref = insert ? ContentStart(iParent) : ContentEnd(iParent);
    }
    int pos = InsertIntoContent(iParent, ref, true, true, text);
    // The piece parsed on its own, so it parses in place as well.
    const int i = ParseElement(pos, iParent);
    if (i <= 0) {
        LOG_ERROR(CLogger::getOutPutMsg(L"inserted piece did not parse in place: {}"), "CMarkupXml", m_strError);
        return false;
    }
    LinkNewElement(iParent, i);
    SetMain(m_iPosParent, m_iPos, i);
    return true;
}

// An existing value is exchanged between its quotes, which stay as they were. Both kinds of quote
// are escaped in the new value, so it fits either.
bool CMarkupXml::SetElemAttrib(int i, Text name, const std::wstring& value) {
    if (!IsLive(i) || !IsValidName(name)) return false;
    const std::wstring escaped = EscapeText(value, true);
    int ns = 0;
    int vs = 0;
    int ve = 0;
    if (FindAttrib(i, name.c_str(), ns, vs, ve)) {
        Replace(vs, ve - vs, escaped);
    } else {
        // A new attribute goes last, in front of the "/" or ">" that ends the start tag: "<a/>"
        // becomes `<a b="1"/>`. Replace moves that closing mark along because it stands exactly at
        // the insertion point.
        const int at = IsEmptyElem(i) ? m_aPos[i].nEndL : m_aPos[i].nStartR;
        Replace(at, 0, L" " + std::wstring(name.c_str()) + L"=\"" + escaped + L"\"");
    }
    return true;
}

bool CMarkupXml::RemoveElemAttrib(int i, Text name) {
    if (!IsLive(i) || name.IsNull() || *name.c_str() == L'\0') return false;
    int ns = 0;
    int vs = 0;
    int ve = 0;
    if (!FindAttrib(i, name.c_str(), ns, vs, ve)) return false;
    // The space before the name goes with it. Removing b from `<a b="1" c="2"/>` cuts offsets 2 to
    // 7, where `ve` = 7 is the closing quote, and leaves `<a c="2"/>`.
    int start = ns;
    while (start > 0 && IsSpace(m_strDoc[start - 1])) --start;
    Replace(start, ve + 1 - start, std::wstring());
    return true;
}

// Replaces the whole content of an element without child elements; one that has children is
// refused because their records would be left pointing into lost text. Comments have no record and
// are replaced with the rest. A value with "]]>" cannot stand in one CDATA section, so it is
// escaped even when `cdata` is set.
bool CMarkupXml::SetElemData(int i, Text text, bool cdata) {
    if (!IsLive(i) || m_aPos[i].iChild) return false;
    const std::wstring value = text.c_str();
    const std::wstring content =
        cdata && value.find(L"]]>") == npos ? L"<![CDATA[" + value + L"]]>" : EscapeText(value, false);
    if (IsEmptyElem(i)) {
        // "<a/>" already has no content, so it is left in its short form.
        if (content.empty()) return true;
        InsertIntoContent(i, 0, false, false, content);
        return true;
    }
    const int start = ContentStart(i);
    Replace(start, m_aPos[i].nEndL - start, content);
    return true;
}

void CMarkupXml::MarkDead(int i) {
    // The subtree of `i` leaves the index: its records are never reached again.
    std::vector<int> pending{i};
    while (!pending.empty()) {
        int r = pending.back();
        pending.pop_back();
        for (int c = m_aPos[r].iChild; c > 0; c = m_aPos[c].iNext) pending.push_back(c);
        // -1 is what IsLive tests, and it is how RestorePos notices that a saved element is gone.
        // The records stay in the vector, so the numbers of other elements do not change.
        m_aPos[r].iParent = -1;
    }
}

// Returns the previous sibling, or 0, as the new cursor position. A following FindElem then goes
// on with the element that came after the removed one, or with the parent's new first child.
int CMarkupXml::RemoveElement(int i) {
    const int iParent = m_aPos[i].iParent;
    const int prev = PrevSibling(i);
    if (prev) {
        m_aPos[prev].iNext = m_aPos[i].iNext;
    } else {
        m_aPos[iParent].iChild = m_aPos[i].iNext;
    }
    const int start = m_aPos[i].nStartL;
    int end = m_aPos[i].nEndR + 1;
    size_t p = end;
    while (p < m_strDoc.size() && IsSpace(m_strDoc[p])) ++p;
    // Space behind the element goes too when it leads up to a tag or the end, which takes the line
    // break AddElement wrote. Space in front of text is part of that text and stays.
    if (p == m_strDoc.size() || m_strDoc[p] == L'<') end = static_cast<int>(p);
    // The subtree is already out of the chain here, so Replace does not touch the offsets of its
    // records.
    MarkDead(i);
    Replace(start, end - start, std::wstring());
    return prev;
}

// Builds the markup of one node and refuses text that would end the node early or change its kind.
// `out` is set only on success.
bool CMarkupXml::BuildNodeText(int type, const std::wstring& text, std::wstring& out) {
    switch (type) {
    case NodeElement:
        if (!IsValidName(text)) return false;
        out = L"<" + text + L"/>";
        return true;
    case NodeText:
        if (text.empty()) return false;
        out = EscapeText(text, false);
        return true;
    case NodeWhitespace:
        if (text.empty() || !AllSpace(text, 0, text.size())) return false;
        out = text;
        return true;
    case NodeCData:
        if (text.find(L"]]>") != npos) return false;
        out = L"<![CDATA[" + text + L"]]>";
        return true;
    case NodeProcessingInstruction:
        // A target must follow "<?" at once, and "?>" would end it early.
        if (text.empty() || IsSpace(text[0]) || text[0] == L'?' || text.find(L"?>") != npos) return false;
        out = L"<?" + text + L"?>";
        return true;
    case NodeComment:
        if (text.find(L"-->") != npos) return false;
        out = L"<!--" + text + L"-->";
        return true;
    case NodeDocType: {
        // Taken as written: it must be one whole "<!...>" declaration.
        if (text.compare(0, 2, L"<!") != 0 || text.compare(0, 4, L"<!--") == 0 || text.compare(0, 9, L"<![CDATA[") == 0)
            return false;
        CMarkupXml probe;
        probe.m_strDoc = text;
        int nodeType = 0;
        int end = 0;
        // The declaration must end exactly at the end of the text, so a second node or trailing
        // text behind it is refused.
        if (!probe.FindNodeEnd(1, nodeType, end) || end != static_cast<int>(text.size())) return false;
        out = text;
        return true;
    }
    default: return false;
    }
}

// Adds a node before or after the current node or main element, or at the start or end of the
// content when there is neither, and makes it the current one. Only elements get a record; other
// nodes live in the cursor's type, offset and length.
bool CMarkupXml::AddNodeImpl(bool insert, int type, Text text) {
    std::wstring nodeText;
    if (!BuildNodeText(type, text.c_str(), nodeText)) return false;
    const bool markup = type == NodeProcessingInstruction || type == NodeComment || type == NodeDocType;
    const int iParent = m_iPosParent;
    if (iParent == 0) {
        // Outside the root only markup and whitespace, and one root.
        if (type == NodeText || type == NodeCData) return false;
        if (type == NodeElement && (m_aPos[0].iChild || !DocLevelHoldsOnlyNodes())) return false;
    } else if (type == NodeDocType) {
        return false;
    }
    int ref = 0;
    if (m_nNodeType > NodeElement) {
        ref = insert ? m_nNodeOffset : m_nNodeOffset + m_nNodeLength;
    } else if (m_iPos) {
        ref = insert ? m_aPos[m_iPos].nStartL : m_aPos[m_iPos].nEndR + 1;
    } else {
        ref = insert ? ContentStart(iParent) : ContentEnd(iParent);
    }
    const int length = static_cast<int>(nodeText.size());
    // Markup and elements may move past space to stand right before the next tag. Text, space and
    // CDATA go exactly where asked, since moving them would change the content.
    const bool ownLine = markup || type == NodeElement;
    const int at = InsertIntoContent(iParent, ref, ownLine, ownLine, markup ? nodeText + L"\r\n" : nodeText);
    if (type == NodeElement) {
        const int i = NewRecord();
        ElemPos& e = m_aPos[i];
        e.nStartL = at;
        e.nStartR = at + length - 1;
        e.nEndL = e.nStartR - 1;
        e.nEndR = e.nStartR;
        LinkNewElement(iParent, i);
        SetMain(iParent, i, 0);
        return true;
    }
    m_iPos = 0;
    m_iPosChild = 0;
    m_nNodeType = type;
    m_nNodeOffset = at;
    // The length leaves out the line break that was added behind markup. RemoveNode looks for that
    // break itself.
    m_nNodeLength = length;
    return true;
}

// ---- editing ---------------------------------------------------------------

bool CMarkupXml::AddElem(Text name, Text data) { return AddElement(false, false, name, data); }
bool CMarkupXml::InsertElem(Text name, Text data) { return AddElement(true, false, name, data); }
bool CMarkupXml::AddChildElem(Text name, Text data) { return AddElement(false, true, name, data); }
bool CMarkupXml::InsertChildElem(Text name, Text data) { return AddElement(true, true, name, data); }
bool CMarkupXml::AddChildSubDoc(Text subDoc) { return AddSubDoc(false, subDoc); }
bool CMarkupXml::InsertChildSubDoc(Text subDoc) { return AddSubDoc(true, subDoc); }

bool CMarkupXml::SetAttrib(Text name, Text value) {
    if (m_nNodeType != NodeElement || !SetElemAttrib(m_iPos, name, value.c_str())) return false;
    // The position does not change, but the tag's length may have, and this takes the new length
    // from the record.
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

bool CMarkupXml::SetAttrib(Text name, int value) { return SetAttrib(name, std::to_wstring(value)); }

bool CMarkupXml::SetChildAttrib(Text name, Text value) {
    if (!m_iPosChild || !SetElemAttrib(m_iPosChild, name, value.c_str())) return false;
    // The child lies inside the main element, so a change to the child alters the main element's
    // length as well.
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

bool CMarkupXml::SetChildAttrib(Text name, int value) { return SetChildAttrib(name, std::to_wstring(value)); }

bool CMarkupXml::RemoveAttrib(Text name) {
    if (m_nNodeType != NodeElement || !RemoveElemAttrib(m_iPos, name)) return false;
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

bool CMarkupXml::RemoveChildAttrib(Text name) {
    if (!m_iPosChild || !RemoveElemAttrib(m_iPosChild, name)) return false;
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

// On a non-element node the text must fit that node's type, and `cdata` has no effect. On an
// element it works as SetElemData does and fails when there are child elements.
bool CMarkupXml::SetData(Text text, bool cdata) {
    if (m_nNodeType > NodeElement) {
        // A node is rebuilt as a node of its type from the new text.
        std::wstring nodeText;
        if (!BuildNodeText(m_nNodeType, text.c_str(), nodeText)) return false;
        const int at = m_nNodeOffset;
        Replace(at, m_nNodeLength, nodeText);
        m_nNodeOffset = at;
        m_nNodeLength = static_cast<int>(nodeText.size());
        return true;
    }
    if (!m_iPos || !SetElemData(m_iPos, text, cdata)) return false;
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

bool CMarkupXml::SetChildData(Text text, bool cdata) {
    if (!m_iPosChild || !SetElemData(m_iPosChild, text, cdata)) return false;
    SetMain(m_iPosParent, m_iPos, m_iPosChild);
    return true;
}

bool CMarkupXml::FindSetData(Text path, Text text, bool cdata) { return FindElem(path) && SetData(text, cdata); }

bool CMarkupXml::RemoveElem() {
    if (!m_iPos || m_nNodeType != NodeElement) return false;
    const int prev = RemoveElement(m_iPos);
    SetMain(m_iPosParent, prev, 0);
    return true;
}

bool CMarkupXml::RemoveChildElem() {
    if (!m_iPosChild) return false;
    const int prev = RemoveElement(m_iPosChild);
    // The child position steps back to the previous sibling, so the next FindChildElem reaches the
    // element behind the removed one.
    SetMain(m_iPosParent, m_iPos, prev);
    return true;
}

bool CMarkupXml::AddNode(int type, Text text) { return AddNodeImpl(false, type, text); }
bool CMarkupXml::InsertNode(int type, Text text) { return AddNodeImpl(true, type, text); }

// An element goes through RemoveElem. Another node is cut from the text without any change to the
// index links, since it has no record.
bool CMarkupXml::RemoveNode() {
    if (m_nNodeType == NodeElement) return RemoveElem();
    if (m_nNodeType == NodeNone) return false;
    const int start = m_nNodeOffset;
    int end = m_nNodeOffset + m_nNodeLength;
    if (m_nNodeType == NodeProcessingInstruction || m_nNodeType == NodeComment || m_nNodeType == NodeDocType) {
        // With the line break AddNode put after it.
        size_t p = end;
        while (p < m_strDoc.size() && IsSpace(m_strDoc[p])) ++p;
        if (p == m_strDoc.size() || m_strDoc[p] == L'<') end = static_cast<int>(p);
    }
    Replace(start, end - start, std::wstring());
    m_iPos = 0;
    m_iPosChild = 0;
    m_nNodeType = NodeNone;
    m_nNodeOffset = start;  // FindNode goes on from here
    m_nNodeLength = 0;
    return true;
}

// ---- helpers ---------------------------------------------------------------

std::wstring CMarkupXml::EscapeText(const std::wstring& text, bool attribute) {
    // "<", "&" and ">" are replaced everywhere, quotes only for attribute values, where they could
    // end the value.
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
        case L'<': out += L"&lt;"; break;
        case L'&': out += L"&amp;"; break;
        case L'>': out += L"&gt;"; break;
        case L'\'':
            if (attribute) {
                out += L"&apos;";
            } else {
                out += c;
            }
            break;
        case L'"':
            if (attribute) {
                out += L"&quot;";
            } else {
                out += c;
            }
            break;
        default: out += c;
        }
    }
    return out;
}

std::wstring CMarkupXml::UnescapeText(const std::wstring& text) {
    static const struct {
        const wchar_t* entity;
        size_t length;
        wchar_t c;
    } kEntities[] = {
        {L"&lt;", 4, L'<'}, {L"&amp;", 5, L'&'}, {L"&gt;", 4, L'>'}, {L"&apos;", 6, L'\''}, {L"&quot;", 6, L'"'},
    };
    std::wstring out;
    out.reserve(text.size());
    // One pass from left to right, so text that has just been unescaped is not looked at again:
    // "&amp;lt;" gives "&lt;" and not "<". An "&" that starts none of the five entities, a numeric
    // reference for instance, stays as it is.
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        if (text[i] == L'&') {
            for (const auto& e : kEntities) {
                if (text.compare(i, e.length, e.entity) == 0) {
                    out += e.c;
                    i += e.length;
                    done = true;
                    break;
                }
            }
        }
        if (!done) out += text[i++];
    }
    return out;
}

// Besides what would break a tag, this refuses "*" and "[", which have a meaning of their own in
// FindPath. Digits, "-" and "." are barred only as the first character.
bool CMarkupXml::IsValidName(Text name) {
    const wchar_t* p = name.c_str();
    if (*p == L'\0' || (*p >= L'0' && *p <= L'9') || *p == L'-' || *p == L'.') return false;
    for (; *p; ++p) {
        if (*p < 0x20 || IsSpace(*p) || IsDelimiter(*p) || std::wcschr(L"&'\"[]*", *p)) return false;
    }
    return true;
}

// The result begins with a line break and has lines of 64 characters, each ended by a break. 48
// bytes fill exactly one line, and no second break is added then. Null or no bytes give the first
// break alone.
std::wstring CMarkupXml::EncodeBase64(const unsigned char* values, int count) {
    std::wstring out = L"\r\n";
    if (values == nullptr || count <= 0) return out;
    int line = 0;
    auto put = [&](wchar_t c) {
        out += c;
        if (++line == 64) {
            out += L"\r\n";
            line = 0;
        }
    };
    for (int i = 0; i < count; i += 3) {
        // The last group may have fewer than 3 bytes, and the missing ones become "=". The single
        // byte 0x4D gives v = 0x4D0000, the indexes 19 and 16, and so "TQ==".
        const int rest = std::min(3, count - i);
        unsigned v = static_cast<unsigned>(values[i]) << 16;
        if (rest > 1) v |= static_cast<unsigned>(values[i + 1]) << 8;
        if (rest > 2) v |= values[i + 2];
        put(kBase64Alphabet[(v >> 18) & 63]);
        put(kBase64Alphabet[(v >> 12) & 63]);
        put(rest > 1 ? kBase64Alphabet[(v >> 6) & 63] : L'=');
        put(rest > 2 ? kBase64Alphabet[v & 63] : L'=');
    }
    if (line) out += L"\r\n";
    return out;
}

// Decodes into `out` and returns the number of bytes. 0 stands for bad input, too small a buffer
// and text without data alike. Only line breaks are skipped; a space or another foreign character
// fails the call.
int CMarkupXml::DecodeBase64(Text text, unsigned char* out, int size) {
    const wchar_t* t = text.c_str();
    const size_t length = std::wcslen(t);
    // Size 0 asks for a buffer size and decodes nothing. The answer is an upper bound, not the
    // exact count: 4 characters give 4 / 4 * 3 + 3 = 6, though they hold at most 3 bytes.
    if (size == 0) return static_cast<int>(std::min<size_t>(length / 4 * 3 + 3, INT_MAX));
    if (out == nullptr || size < 0) return 0;
    std::vector<unsigned char> bytes;
    int group[4];
    int filled = 0;
    int padding = 0;
    for (size_t i = 0; i < length; ++i) {
        const wchar_t c = t[i];
        if (c == L'\r' || c == L'\n') continue;
        if (padding && c != L'=') return 0;  // nothing may follow the padding
        int v = 0;
        if (c == L'=') {
            // Two characters are needed for the first byte, so "=" cannot come earlier in a group.
            // This also refuses more "=" after a padded group is complete.
            if (filled < 2) return 0;
            ++padding;
        } else if ((v = Base64Value(c)) < 0) {
            return 0;
        }
        group[filled++] = v;
        if (filled == 4) {
            const unsigned bits = (group[0] << 18) | (group[1] << 12) | (group[2] << 6) | group[3];
            bytes.push_back(static_cast<unsigned char>(bits >> 16));
            // One "=" drops the last byte and two drop the last two. "TQ==" fills the group with
            // 19, 16, 0, 0 and yields the single byte 0x4D.
            if (padding < 2) bytes.push_back(static_cast<unsigned char>(bits >> 8));
            if (padding < 1) bytes.push_back(static_cast<unsigned char>(bits));
            filled = 0;
        }
    }
    // An unfinished group or too many bytes fail the call before the copy, so `out` is written in
    // full or not at all.
    if (filled != 0 || bytes.size() > static_cast<size_t>(size)) return 0;
    std::copy(bytes.begin(), bytes.end(), out);
    return static_cast<int>(bytes.size());
}
