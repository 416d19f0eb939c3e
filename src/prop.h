// Field roles: which field is the source, the `#[from]` field, the backtrace field.
#pragma once

#include <vector>

#include "src/ast.h"
#include "syntax/tree.h"

namespace mishap {

const Field* from_field(const std::vector<Field>& fields);
const Field* source_field(const std::vector<Field>& fields);
const Field* backtrace_field(const std::vector<Field>& fields);
const Field* distinct_backtrace_field(const Field& backtrace_field, const Field* from_field);
bool type_is_backtrace(const syntax::Type& ty);
// The type a declarative macro's `$t:ty` stands for: the type inside any invisible groups
// around it, so that `Option<E>` or `Backtrace` passed that way is recognised as written.
const syntax::Type& type_inside_invisible_groups(const syntax::Type& ty);

}  // namespace mishap
