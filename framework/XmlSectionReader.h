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

// Element and attribute names compare ignoring case.
bool SameName(const char* a, const char* b);
