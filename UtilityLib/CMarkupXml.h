// The suite's XML document: the whole document is kept as one wide text plus
// an index of its elements. Edits are made in the text itself and the index
// is shifted by offsets, so a loaded file keeps its declaration, comments and
// layout (CR LF, tabs) byte for byte except where it was edited.
//
// Position model: a parent, a main and a child element (index 0: none), and
// the current node (type, offset, length). FindElem/FindChildElem walk the
// elements, IntoElem/OutOfElem change level, FindNode walks every kind of
// node at the main level.
//
// Files are UTF-8 without a byte-order mark (a mark that is there is kept).
// Save writes a temporary file beside the target and renames it into place,
// so another process never reads half a document.
//
// Nothing throws for bad input: parse errors give false and GetError; a
// missing position or item gives false or an empty text. Names given to the
// editing calls must be XML names, texts for comments and processing
// instructions must not close their node early: such calls are refused, so
// an edit never leaves a document that no longer parses.
//
// One object is used by one thread at a time.
#pragma once

#include "UtilityExport.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

class UTILITY_API CMarkupXml {
public:
    // A wide text argument that may be null (a C string or a std::wstring).
    class Text {
    public:
        Text(std::nullptr_t) noexcept {}
        Text(const wchar_t* text) noexcept : text_(text) {}
        Text(const std::wstring& text) noexcept : text_(text.c_str()) {}
        bool IsNull() const noexcept { return text_ == nullptr; }
        // Never null: a null text reads as empty.
        const wchar_t* c_str() const noexcept { return text_ ? text_ : L""; }

    private:
        const wchar_t* text_ = nullptr;
    };

    // Node types (bit values, also combined as a filter for FindNode).
    enum NodeType {
        NodeNone = 0,
        NodeElement = 1,
        NodeText = 2,
        NodeWhitespace = 4,
        NodeCData = 8,
        NodeProcessingInstruction = 16,
        NodeComment = 32,
        NodeDocType = 64,
    };

    CMarkupXml();
    // Copies the document, the index and the position; not the error text
    // nor the saved positions.
    CMarkupXml(const CMarkupXml& other);
    CMarkupXml& operator=(const CMarkupXml& other);
    virtual ~CMarkupXml();

    // ---- document and files ----
    // Replaces the document (null: empty), clears the position and the saved
    // positions and parses it; true when a root element was parsed. A failed
    // parse keeps the text but indexes nothing.
    bool SetDoc(Text doc);
    // The same for UTF-8 bytes.
    bool SetDoc(const char* bytes, size_t length);
    // Reads the whole file as UTF-8; false (and an empty document) when it
    // cannot be read, is empty or does not parse. "\" separates like "/".
    bool Load(Text path);
    // Who may read the saved file: an existing file keeps its mode (a new
    // one is private), or the file is made private whatever it was.
    enum class Access { Keep, OwnerOnly };
    // Writes the document as UTF-8 (atomically: temporary file and rename);
    // false when the file cannot be written. An empty document writes an
    // empty file.
    bool Save(Text path, Access access = Access::Keep) const;
    const std::wstring& GetDoc() const { return m_strDoc; }
    const std::wstring& GetError() const { return m_strError; }
    bool IsWellFormed() const;

    // ---- navigation (false and no change on failure) ----
    bool FindElem(Text path = nullptr);
    bool FindChildElem(Text path = nullptr);
    bool IntoElem();
    bool OutOfElem();
    void ResetPos();
    void ResetMainPos();
    void ResetChildPos();
    bool SavePos(Text name);
    bool RestorePos(Text name);
    bool GetOffsets(int& start, int& end) const;
    int GetNodeType() const { return m_nNodeType; }
    // Next node at the main level whose type is in `types` (0: any); its
    // type, or 0 at the end of the parent's content.
    int FindNode(int types = 0);

    // ---- reading (empty when missing) ----
    std::wstring GetTagName() const;
    std::wstring GetChildTagName() const;
    std::wstring GetData() const;
    std::wstring GetChildData() const;
    std::wstring GetAttrib(Text name) const;
    std::wstring GetChildAttrib(Text name) const;
    // `def` when the attribute is missing or empty.
    std::wstring GetAttrib(Text name, Text def) const;
    std::wstring GetChildAttrib(Text name, Text def) const;
    std::wstring GetAttribName(int n) const;
    std::wstring GetChildSubDoc() const;
    std::wstring FindGetData(Text path);

    // ---- editing (true on success) ----
    bool AddElem(Text name, Text data = nullptr);
    bool InsertElem(Text name, Text data = nullptr);
    bool AddChildElem(Text name, Text data = nullptr);
    bool InsertChildElem(Text name, Text data = nullptr);
    bool AddChildSubDoc(Text subDoc);
    bool InsertChildSubDoc(Text subDoc);
    bool SetAttrib(Text name, Text value);
    bool SetAttrib(Text name, int value);
    bool SetChildAttrib(Text name, Text value);
    bool SetChildAttrib(Text name, int value);
    bool RemoveAttrib(Text name);
    bool RemoveChildAttrib(Text name);
    bool SetData(Text text, bool cdata = false);
    bool SetChildData(Text text, bool cdata = false);
    bool FindSetData(Text path, Text text, bool cdata = false);
    bool RemoveElem();
    bool RemoveChildElem();
    bool AddNode(int type, Text text);
    bool InsertNode(int type, Text text);
    bool RemoveNode();

    // ---- helpers ----
    // Base64 of `count` bytes: CR LF first, then lines of 64 characters each
    // ended by CR LF.
    static std::wstring EncodeBase64(const unsigned char* values, int count);
    // `size` 0: the room needed for the decoded bytes. Otherwise decodes
    // (CR and LF skipped) into `out` and returns the bytes written; 0 when
    // `size` is too small or the text is not Base64.
    static int DecodeBase64(Text text, unsigned char* out, int size);
    // Escaping as written into content (and, with `attribute`, into
    // attribute values), and its reverse for the five entities.
    static std::wstring EscapeText(const std::wstring& text, bool attribute);
    static std::wstring UnescapeText(const std::wstring& text);
    // True for a name the editing calls accept for an element or attribute.
    static bool IsValidName(Text name);

private:
    struct ElemPos {
        int nStartL = 0;  // "<" of the start tag
        int nStartR = 0;  // ">" of the start tag
        int nEndL = 0;    // "<" of the end tag; "/" of an empty element
        int nEndR = 0;    // ">" of the end tag; nStartR for an empty element
        int iParent = 0;
        int iChild = 0;
        int iNext = 0;
    };
    struct NodePos {
        int type = 0;
        int offset = 0;
        int length = 0;
    };
    struct SavedPos {
        int iParent = 0;
        int iPos = 0;
        int iChild = 0;
    };

    // parsing
    bool ParseDoc();
    int ParseElement(int& pos, int iParent);
    int NewRecord();
    bool FindNodeEnd(int lt, int& type, int& end) const;
    bool FindStartTagEnd(int from, int& gt) const;
    bool Token(int from, int& start, int& length) const;
    bool Fail(const std::wstring& message);

    // reading helpers
    bool IsLive(int i) const;
    bool IsEmptyElem(int i) const;
    std::wstring ElemName(int i) const;
    int ContentStart(int iParent) const;
    int ContentEnd(int iParent) const;
    NodePos NodeAt(int iParent, int pos) const;
    int ChildAt(int iParent, int offset) const;
    int PrevSibling(int i) const;
    bool FindAttrib(int i, const std::wstring& name, int& nameStart, int& valueStart, int& valueEnd) const;
    std::wstring ElemData(int i) const;
    std::wstring NodeContent(const NodePos& node) const;
    std::wstring ElemAttrib(int i, Text name) const;
    bool FindPath(int iStart, const wchar_t* path, int& found) const;
    void SetMain(int iParent, int iPos, int iChild);

    // editing helpers
    void Replace(int offset, int oldLength, const std::wstring& text);
    int InsertIntoContent(int iParent, int ref, bool beforeNextTag, bool newLines, const std::wstring& text);
    int LinkNewElement(int iParent, int iNew);
    bool AddElement(bool insert, bool child, Text name, Text data);
    bool AddSubDoc(bool insert, Text subDoc);
    bool SetElemAttrib(int i, Text name, const std::wstring& value);
    bool RemoveElemAttrib(int i, Text name);
    bool SetElemData(int i, Text text, bool cdata);
    int RemoveElement(int i);
    bool AddNodeImpl(bool insert, int type, Text text);
    bool DocLevelHoldsOnlyNodes() const;
    static bool BuildNodeText(int type, const std::wstring& text, std::wstring& out);
    void MarkDead(int i);

    std::wstring m_strDoc;
    std::wstring m_strError;
    std::vector<ElemPos> m_aPos;
    int m_iPosParent = 0;
    int m_iPos = 0;
    int m_iPosChild = 0;
    int m_iPosFree = 1;
    int m_nNodeType = 0;
    int m_nNodeOffset = 0;
    int m_nNodeLength = 0;
    std::map<std::wstring, SavedPos> m_mapSavedPos;
};
