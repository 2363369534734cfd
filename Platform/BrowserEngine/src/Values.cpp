// Values, lists, dictionaries, binary values and process messages.
#include <cstring>

#include "Internal.h"

namespace {

// Holds typed data in memory and nests it: lists and dictionaries store every entry as a CefValue,
// and a process message is a name with a list. Their typed setters wrap the data in a new value
// and hand it to Put; typed getters fetch the entry with At and let the value convert. Nested data
// is copied when stored, but typed getters return the stored child itself, so edits to it show in
// the parent. Values, lists and dictionaries each lock their own mutex; binary data needs none, as
// its bytes stay fixed after construction.
class BinaryImpl : public CefBinaryValue {
public:
    // A null pointer gives an empty value whatever the size says, because the end then equals the
    // start.
    BinaryImpl(const void* data, size_t size)
        : m_bytes(static_cast<const char*>(data), static_cast<const char*>(data) + (data ? size : 0)) {}
    bool IsValid() override { return true; }
    CefRefPtr<CefBinaryValue> Copy() override { return new BinaryImpl(m_bytes.data(), m_bytes.size()); }
    // Points into this object's own buffer, so it is valid only while the caller holds a reference
    // to the value.
    const void* GetRawData() override { return m_bytes.data(); }
    size_t GetSize() override { return m_bytes.size(); }
    // Returns the number of bytes copied, which may be fewer than asked: with 10 bytes, a buffer
    // of 8 and offset 6 it copies min(8, 4) = 4.
    size_t GetData(void* buffer, size_t bufferSize, size_t offset) override {
        // Also keeps the subtraction below from wrapping when the offset lies past the end.
        if (!buffer || offset >= m_bytes.size()) return 0;
        size_t n = std::min(bufferSize, m_bytes.size() - offset);
        std::memcpy(buffer, m_bytes.data() + offset, n);
        return n;
    }

private:
    std::vector<char> m_bytes;
};

// One slot whose m_type says which field counts. A getter for another type returns false, zero, an
// empty string or null, apart from a few conversions between bool, int and double.
class ValueImpl : public CefValue {
public:
    bool IsValid() override { return true; }
    // A deep copy, so changes to either side do not reach the other. Only this object is locked,
    // since no other thread can know the new one yet.
    CefRefPtr<CefValue> Copy() override {
        CefRefPtr<ValueImpl> v = new ValueImpl();
        std::lock_guard lock(m_mutex);
        v->m_type = m_type;
        v->m_bool = m_bool;
        v->m_int = m_int;
        v->m_double = m_double;
        v->m_string = m_string;
        if (m_binary) v->m_binary = m_binary->Copy();
        // The false keeps empty children, so the copy has the same entries as the original.
        if (m_dict) v->m_dict = m_dict->Copy(false);
        if (m_list) v->m_list = m_list->Copy();
        return v.get();
    }
    CefValueType GetType() override { std::lock_guard l(m_mutex); return m_type; }
    // An int counts as true when it is not 0; a double is not converted and gives false.
    bool GetBool() override { std::lock_guard l(m_mutex); return m_type == VTYPE_BOOL ? m_bool : m_type == VTYPE_INT ? m_int != 0 : false; }
    // A double loses its fraction towards zero, so 2.9 gives 2 and -2.9 gives -2; a bool gives 1
    // or 0.
    int GetInt() override { std::lock_guard l(m_mutex); return m_type == VTYPE_INT ? m_int : m_type == VTYPE_BOOL ? (m_bool ? 1 : 0) : m_type == VTYPE_DOUBLE ? static_cast<int>(m_double) : 0; }
    double GetDouble() override { std::lock_guard l(m_mutex); return m_type == VTYPE_DOUBLE ? m_double : m_type == VTYPE_INT ? m_int : 0.0; }
    CefString GetString() override { std::lock_guard l(m_mutex); return m_type == VTYPE_STRING ? m_string : CefString(); }
    CefRefPtr<CefBinaryValue> GetBinary() override { std::lock_guard l(m_mutex); return m_type == VTYPE_BINARY ? m_binary : nullptr; }
    // Hands out the stored dictionary, not a copy, so the caller's edits change this value.
    CefRefPtr<CefDictionaryValue> GetDictionary() override { std::lock_guard l(m_mutex); return m_type == VTYPE_DICTIONARY ? m_dict : nullptr; }
    CefRefPtr<CefListValue> GetList() override { std::lock_guard l(m_mutex); return m_type == VTYPE_LIST ? m_list : nullptr; }
    bool SetNull() override { Reset(VTYPE_NULL); return true; }
    // Reset locks and unlocks m_mutex itself, so the guard has to come after it; std::mutex is not
    // recursive, and the other order would deadlock. The other setters follow the same order.
    bool SetBool(bool v) override { Reset(VTYPE_BOOL); std::lock_guard l(m_mutex); m_bool = v; return true; }
    bool SetInt(int v) override { Reset(VTYPE_INT); std::lock_guard l(m_mutex); m_int = v; return true; }
    bool SetDouble(double v) override { Reset(VTYPE_DOUBLE); std::lock_guard l(m_mutex); m_double = v; return true; }
    bool SetString(const CefString& v) override { Reset(VTYPE_STRING); std::lock_guard l(m_mutex); m_string = v; return true; }
    bool SetBinary(CefRefPtr<CefBinaryValue> v) override {
        // A null argument stores VTYPE_NULL and still returns true, so a value typed binary always
        // had an object to copy.
        if (!v) return SetNull();
        Reset(VTYPE_BINARY); std::lock_guard l(m_mutex); m_binary = v->Copy(); return true;
    }
    bool SetDictionary(CefRefPtr<CefDictionaryValue> v) override {
        if (!v) return SetNull();
        // Stores a copy, so later edits to the caller's dictionary do not show here.
        Reset(VTYPE_DICTIONARY); std::lock_guard l(m_mutex); m_dict = v->Copy(false); return true;
    }
    bool SetList(CefRefPtr<CefListValue> v) override {
        if (!v) return SetNull();
        Reset(VTYPE_LIST); std::lock_guard l(m_mutex); m_list = v->Copy(); return true;
    }

private:
    // Switches the type and releases what the old one held. The plain numbers keep their old
    // content, which does no harm as the getters look at m_type first.
    void Reset(CefValueType type) {
        std::lock_guard l(m_mutex);
        m_type = type;
        m_binary = nullptr;
        m_dict = nullptr;
        m_list = nullptr;
        m_string.clear();
    }
    std::mutex m_mutex;
    CefValueType m_type = VTYPE_NULL;
    bool m_bool = false;
    int m_int = 0;
    double m_double = 0;
    CefString m_string;
    CefRefPtr<CefBinaryValue> m_binary;
    CefRefPtr<CefDictionaryValue> m_dict;
    CefRefPtr<CefListValue> m_list;
};

// Containers hold no null pointers: a missing value is stored as a new VTYPE_NULL value instead.
CefRefPtr<CefValue> CopyOrNull(CefRefPtr<CefValue> v) { return v ? v->Copy() : CefValue::Create(); }

// A list that grows on demand: writing past the end fills the gap with null values, while reading
// past it gives a neutral result and leaves the size alone.
class ListImpl : public CefListValue {
public:
    bool IsValid() override { return true; }
    CefRefPtr<CefListValue> Copy() override {
        CefRefPtr<ListImpl> copy = new ListImpl();
        std::lock_guard l(m_mutex);
        // Calls Copy on each entry without a null check, which relies on SetSize and Put filling
        // gaps with real values.
        for (auto& v : m_items) copy->m_items.push_back(v->Copy());
        return copy.get();
    }
    // Growing is done by the loop, shrinking by resize. From 2 to 4 the loop adds two null values
    // and resize has nothing to do; resize alone would add null pointers, which Copy would then
    // follow.
    bool SetSize(size_t size) override {
        std::lock_guard l(m_mutex);
        while (m_items.size() < size) m_items.push_back(CefValue::Create());
        m_items.resize(size);
        return true;
    }
    size_t GetSize() override { std::lock_guard l(m_mutex); return m_items.size(); }
    bool Clear() override { std::lock_guard l(m_mutex); m_items.clear(); return true; }
    // Later entries move down by one, so indexes the caller kept beyond i no longer fit.
    bool Remove(size_t i) override {
        std::lock_guard l(m_mutex);
        if (i >= m_items.size()) return false;
        m_items.erase(m_items.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }
    // VTYPE_INVALID marks an index past the end, in contrast to VTYPE_NULL for an entry that
    // exists but holds nothing.
    CefValueType GetType(size_t i) override { auto v = At(i); return v ? v->GetType() : VTYPE_INVALID; }
    // Returns a copy, so changing it leaves the list as it was; SetValue is needed to write it
    // back.
    CefRefPtr<CefValue> GetValue(size_t i) override { auto v = At(i); return v ? v->Copy() : nullptr; }
    bool GetBool(size_t i) override { auto v = At(i); return v && v->GetBool(); }
    int GetInt(size_t i) override { auto v = At(i); return v ? v->GetInt() : 0; }
    double GetDouble(size_t i) override { auto v = At(i); return v ? v->GetDouble() : 0.0; }
    CefString GetString(size_t i) override { auto v = At(i); return v ? v->GetString() : CefString(); }
    CefRefPtr<CefBinaryValue> GetBinary(size_t i) override { auto v = At(i); return v ? v->GetBinary() : nullptr; }
    // Unlike GetValue, gives the live child, or null when the entry is absent or of another type.
    CefRefPtr<CefDictionaryValue> GetDictionary(size_t i) override { auto v = At(i); return v ? v->GetDictionary() : nullptr; }
    CefRefPtr<CefListValue> GetList(size_t i) override { auto v = At(i); return v ? v->GetList() : nullptr; }
    // Stores a copy, so the caller's object and the list entry stay apart afterwards.
    bool SetValue(size_t i, CefRefPtr<CefValue> value) override { Put(i, CopyOrNull(value)); return true; }
    bool SetNull(size_t i) override { Put(i, CefValue::Create()); return true; }
    bool SetBool(size_t i, bool b) override { auto v = CefValue::Create(); v->SetBool(b); Put(i, v); return true; }
    bool SetInt(size_t i, int n) override { auto v = CefValue::Create(); v->SetInt(n); Put(i, v); return true; }
    bool SetDouble(size_t i, double d) override { auto v = CefValue::Create(); v->SetDouble(d); Put(i, v); return true; }
    bool SetString(size_t i, const CefString& s) override { auto v = CefValue::Create(); v->SetString(s); Put(i, v); return true; }
    bool SetBinary(size_t i, CefRefPtr<CefBinaryValue> b) override { auto v = CefValue::Create(); v->SetBinary(b); Put(i, v); return true; }
    bool SetDictionary(size_t i, CefRefPtr<CefDictionaryValue> d) override { auto v = CefValue::Create(); v->SetDictionary(d); Put(i, v); return true; }
    bool SetList(size_t i, CefRefPtr<CefListValue> li) override { auto v = CefValue::Create(); v->SetList(li); Put(i, v); return true; }

private:
    // Holds the list's lock only for the look-up. The counted reference keeps the entry alive even
    // if another thread removes it, and the entry then takes its own lock.
    CefRefPtr<CefValue> At(size_t i) {
        std::lock_guard l(m_mutex);
        return i < m_items.size() ? m_items[i] : nullptr;
    }
    // Pads with null values until index i exists, then replaces that entry. With one entry and i =
    // 3, three are added and the last of them is overwritten.
    void Put(size_t i, CefRefPtr<CefValue> v) {
        std::lock_guard l(m_mutex);
        while (m_items.size() <= i) m_items.push_back(CefValue::Create());
        m_items[i] = v;
    }
    std::mutex m_mutex;
    std::vector<CefRefPtr<CefValue>> m_items;
};

// The same scheme as the list, with string keys in place of indexes; writing an existing key
// replaces its value.
class DictImpl : public CefDictionaryValue {
public:
    bool IsValid() override { return true; }
    // A deep copy that can leave out this dictionary's own entries that are empty dictionaries or
    // lists. Null values and empty strings are kept either way.
    CefRefPtr<CefDictionaryValue> Copy(bool excludeEmptyChildren) override {
        CefRefPtr<DictImpl> copy = new DictImpl();
        std::lock_guard l(m_mutex);
        for (auto& [k, v] : m_items) {
            if (excludeEmptyChildren) {
                if (v->GetType() == VTYPE_DICTIONARY && v->GetDictionary()->GetSize() == 0) continue;
                if (v->GetType() == VTYPE_LIST && v->GetList()->GetSize() == 0) continue;
            }
            copy->m_items[k] = v->Copy();
        }
        return copy.get();
    }
    size_t GetSize() override { std::lock_guard l(m_mutex); return m_items.size(); }
    bool Clear() override { std::lock_guard l(m_mutex); m_items.clear(); return true; }
    bool HasKey(const CefString& key) override { std::lock_guard l(m_mutex); return m_items.count(key) > 0; }
    // Appends to keys without clearing what it holds, and the keys come in the map's sort order,
    // not in the order they were added.
    bool GetKeys(KeyList& keys) override {
        std::lock_guard l(m_mutex);
        for (auto& [k, v] : m_items) keys.push_back(k);
        return true;
    }
    // Returns whether the key was there, whereas the setters always return true.
    bool Remove(const CefString& key) override { std::lock_guard l(m_mutex); return m_items.erase(key) > 0; }
    CefValueType GetType(const CefString& key) override { auto v = At(key); return v ? v->GetType() : VTYPE_INVALID; }
    // A copy, as in the list; GetDictionary and GetList below return the stored child.
    CefRefPtr<CefValue> GetValue(const CefString& key) override { auto v = At(key); return v ? v->Copy() : nullptr; }
    bool GetBool(const CefString& key) override { auto v = At(key); return v && v->GetBool(); }
    int GetInt(const CefString& key) override { auto v = At(key); return v ? v->GetInt() : 0; }
    double GetDouble(const CefString& key) override { auto v = At(key); return v ? v->GetDouble() : 0.0; }
    CefString GetString(const CefString& key) override { auto v = At(key); return v ? v->GetString() : CefString(); }
    CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override { auto v = At(key); return v ? v->GetDictionary() : nullptr; }
    CefRefPtr<CefListValue> GetList(const CefString& key) override { auto v = At(key); return v ? v->GetList() : nullptr; }
    // A null value keeps the key with a VTYPE_NULL entry, so HasKey is true afterwards; only
    // Remove and Clear take keys away.
    bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override { Put(key, CopyOrNull(value)); return true; }
    bool SetNull(const CefString& key) override { Put(key, CefValue::Create()); return true; }
    bool SetBool(const CefString& key, bool b) override { auto v = CefValue::Create(); v->SetBool(b); Put(key, v); return true; }
    bool SetInt(const CefString& key, int n) override { auto v = CefValue::Create(); v->SetInt(n); Put(key, v); return true; }
    bool SetDouble(const CefString& key, double d) override { auto v = CefValue::Create(); v->SetDouble(d); Put(key, v); return true; }
    bool SetString(const CefString& key, const CefString& s) override { auto v = CefValue::Create(); v->SetString(s); Put(key, v); return true; }
    bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> d) override { auto v = CefValue::Create(); v->SetDictionary(d); Put(key, v); return true; }
    bool SetList(const CefString& key, CefRefPtr<CefListValue> li) override { auto v = CefValue::Create(); v->SetList(li); Put(key, v); return true; }

private:
    // Uses find because operator[] would add an empty entry for each unknown key that is read.
    CefRefPtr<CefValue> At(const CefString& key) {
        std::lock_guard l(m_mutex);
        auto it = m_items.find(key);
        return it == m_items.end() ? nullptr : it->second;
    }
    void Put(const CefString& key, CefRefPtr<CefValue> v) { std::lock_guard l(m_mutex); m_items[key] = v; }
    std::mutex m_mutex;
    std::map<CefString, CefRefPtr<CefValue>> m_items;
};

// Needs no mutex of its own: neither the name nor the list pointer changes once the message is set
// up, and the list locks itself.
class ProcessMessageImpl : public CefProcessMessage {
public:
    explicit ProcessMessageImpl(const CefString& name) : m_name(name), m_args(CefListValue::Create()) {}
    bool IsValid() override { return true; }
    CefRefPtr<CefProcessMessage> Copy() override {
        CefRefPtr<ProcessMessageImpl> copy = new ProcessMessageImpl(m_name);
        // Replaces the empty list made by the constructor with a deep copy, so the two messages
        // share no arguments.
        copy->m_args = m_args->Copy();
        return copy.get();
    }
    CefString GetName() override { return m_name; }
    // Returns the message's own list, which is how a sender fills in the arguments after Create.
    CefRefPtr<CefListValue> GetArgumentList() override { return m_args; }

private:
    CefString m_name;
    CefRefPtr<CefListValue> m_args;
};

}  // namespace

// The classes above are local to this source, so these Create functions are the way for other code
// to obtain them. A new value starts as VTYPE_NULL.
CefRefPtr<CefValue> CefValue::Create() { return new ValueImpl(); }
// The bytes are copied, so the caller may free or reuse its buffer right after the call.
CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t size) { return new BinaryImpl(data, size); }
CefRefPtr<CefListValue> CefListValue::Create() { return new ListImpl(); }
CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() { return new DictImpl(); }
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) { return new ProcessMessageImpl(name); }
