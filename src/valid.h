// Validation: where helper attributes may stand and how they combine.
#pragma once

#include <vector>

#include "src/ast.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap {

// Each overload stops at the first failure and returns it, so one call reports at most one error.
syntax::Status validate(const Input& input);
syntax::Status validate(const Struct& item);
syntax::Status validate(const Enum& item);
syntax::Status validate(const Variant& variant);
syntax::Status validate(const Field& field);
syntax::Status check_non_field_attrs(const Attrs& attrs);
syntax::Status check_field_attrs(const std::vector<Field>& fields);
// Compares only the member, so pass two fields of the same struct or variant.
bool same_member(const Field& one, const Field& other);
bool contains_non_static_lifetime(const syntax::Type& ty);

}  // namespace mishap
