/*
 * Supplies default section callbacks that accept every element, along with functions that fetch
 * attributes by position and check their names. ReadAttributes takes a table of expected
 * attributes, finds each entry with AttributeAt and lets the typed getters check the name and
 * write the value to its target.
 */
#include "framework/app/XmlSectionReader.h"

#include "framework/app/Framework.h"

#include <cstdio>
#include <string>
#include <strings.h>

bool CXmlSectionReader::StartElement(const char*, const char**) {
    return true;
}

bool CXmlSectionReader::EndElement(const char*) {
    return true;
}

// With the list "a", "1", "b", "2", null, position 1 skips one pair and returns the entry at "b",
// while position 2 lands on the null and returns null.
const char** AttributeAt(const char** attributes, int position) {
    if (!attributes || position < 0)
        return nullptr;
    // Walk the list so that no entry past its end is ever read.
    for (int i = 0; i < position; ++i) {
        if (!attributes[0])
            return nullptr;
        attributes += 2;
    }
    return attributes[0] ? attributes : nullptr;
}

const char* GetTextAttribute(const char* expected, const char** entry) {
    if (!entry || !entry[0] || !SameName(entry[0], expected))
        return nullptr;
    return entry[1];
}

bool GetIntAttribute(const char* expected, const char** entry, int* out) {
    const char* value = GetTextAttribute(expected, entry);
    if (!value)
        return false;
    // A value such as "abc" assigns nothing, so out keeps what the caller stored beforehand;
    // "12px" gives 12.
    std::sscanf(value, "%d", out);
    return true;
}

bool GetFloatAttribute(const char* expected, const char** entry, float* out) {
    const char* value = GetTextAttribute(expected, entry);
    if (!value)
        return false;
    std::sscanf(value, "%f", out);
    return true;
}

void ShowMissingAttribute(const char* attribute, const char* section) {
    std::string text = std::string("'") + attribute + "' attribute not found in '" + section +
                       "' section.\nPlease update your XML file";
    ShowError(text.c_str());
}

bool SameName(const char* a, const char* b) {
    // A null name matches nothing, not even another null.
    return a && b && strcasecmp(a, b) == 0;
}

bool ReadAttributes(const char** attributes, const char* element, const XmlAttribute* list,
                    unsigned count, bool silent) {
    for (unsigned i = 0; i < count; ++i) {
        const XmlAttribute& a = list[i];
        // A position past the end yields null, which the getters report as not found.
        const char** entry = AttributeAt(attributes, a.position);
        bool found = false;
        switch (a.kind) {
        case XmlAttribute::Int:
            found = GetIntAttribute(a.name, entry, static_cast<int*>(a.target));
            break;
        case XmlAttribute::Float:
            found = GetFloatAttribute(a.name, entry, static_cast<float*>(a.target));
            break;
        case XmlAttribute::Text:
            if (const char* value = GetTextAttribute(a.name, entry)) {
                // The copy is cut to fit and still terminated: a capacity of 4 stores "hello" as
                // "hel".
                std::snprintf(static_cast<char*>(a.target), a.capacity, "%s", value);
                found = true;
            }
            break;
        }
        if (!found) {
            if (!silent)
                ShowMissingAttribute(a.shown ? a.shown : a.name, a.section ? a.section : element);
            // Targets of earlier rows have already been written by now and keep their new values.
            return false;
        }
    }
    return true;
}
