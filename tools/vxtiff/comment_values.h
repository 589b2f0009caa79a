// Comment values as the tool shows them and as --set gives them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "comment_fields.h"

namespace vxtool {

// A value read by fltComment shown as text: texts as text, BYTE values as
// numbers, rationals as n/d (several separated by commas), shorts as numbers.
// motorola: the file's byte order, in which rationals come.
std::string commentText(const vxhost::CommentField& field, const std::vector<uint8_t>& value, bool motorola);
// The same as a JSON value (string, number, or array).
std::string commentJson(const vxhost::CommentField& field, const std::vector<uint8_t>& value, bool motorola);

// The bytes a CommentTable carries for VALUE (machine byte order): ASCII
// texts with their terminating zero, UNDEFINED texts as they stand, BYTE
// values as comma-separated numbers, rationals as n/d (or n) separated by
// commas, shorts as a number. False with the reason when VALUE does not fit,
// including a length other than the one the field must have.
bool commentBytes(const vxhost::CommentField& field, const std::string& value, std::vector<uint8_t>& bytes,
                  std::string& error);

}  // namespace vxtool
