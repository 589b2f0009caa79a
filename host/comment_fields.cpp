/*
 * Finds a comment field by name in two passes over kCommentFields, so an exact match beats an
 * earlier one differing only in case.
 */
#include "comment_fields.h"

#include <cctype>

namespace vxhost {

namespace {

bool sameLetters(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    // Equal only if both strings ended together; a mere prefix fails.
    return *a == *b;
}

}  // namespace

const CommentField* commentFieldNamed(const char* name) {
    for (const CommentField& f : kCommentFields)
        if (std::strcmp(f.name, name) == 0) return &f;
    for (const CommentField& f : kCommentFields)
        if (sameLetters(f.name, name)) return &f;
    return nullptr;
}

}  // namespace vxhost
