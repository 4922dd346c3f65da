#pragma once
// Readers of config.xml sections, and attributes read by position.

// The interface of every object that reads a section of config.xml. An attribute list is expat's:
// a null-ended array of texts, name and value alternating.
class CXmlSectionReader {
public:
    virtual bool StartElement(const char* name, const char** attributes);
    virtual bool EndElement(const char* name);
    virtual ~CXmlSectionReader() = default;
};

// The entry of the attribute at position, or null when the list ends before it.
const char** AttributeAt(const char** attributes, int position);

// Read the attribute of one entry (from AttributeAt). False, with out untouched, without an entry,
// when its name is not expected (ignoring case) or when it has no value; otherwise the value is
// scanned as "%d" or "%f" and the answer is true whether or not the scan assigned.
bool GetIntAttribute(const char* expected, const char** entry, int* out);
bool GetFloatAttribute(const char* expected, const char** entry, float* out);
// The text value of an entry named expected, or null.
const char* GetTextAttribute(const char* expected, const char** entry);

// "'attribute' attribute not found in 'section' section.\nPlease update your XML file"
void ShowMissingAttribute(const char* attribute, const char* section);

// One attribute of an element's table: its position, its name, where its value goes, and the
// names its missing-attribute message shows when they differ from the table's.
struct XmlAttribute {
    enum Kind { Int, Float, Text };
    int position;
    const char* name;
    Kind kind;
    void* target;                  // int32_t*, float*, or a char buffer for Text
    unsigned capacity = 0;         // Text: size of the buffer, terminator included
    const char* shown = nullptr;   // attribute named in the message; null: name
    const char* section = nullptr; // section named in the message; null: the element's
};

inline XmlAttribute IntAt(int position, const char* name, int* target) {
    return {position, name, XmlAttribute::Int, target};
}
inline XmlAttribute FloatAt(int position, const char* name, float* target) {
    return {position, name, XmlAttribute::Float, target};
}
inline XmlAttribute TextAt(int position, const char* name, char* buffer, unsigned capacity) {
    return {position, name, XmlAttribute::Text, buffer, capacity};
}

// Reads the attributes in the order given. At the first one missing the element is refused:
// its message is shown (unless silent) and the answer is false; later ones are not read. Texts
// longer than their buffer are cut.
bool ReadAttributes(const char** attributes, const char* element, const XmlAttribute* list,
                    unsigned count, bool silent = false);

// Element and attribute names compare ignoring case.
bool SameName(const char* a, const char* b);
