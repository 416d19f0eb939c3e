// The span at which generated code about a member is reported.
#pragma once

#include "src/ast.h"
#include "syntax/token.h"

namespace mishap {

// MemberSpan: a named member's identifier span, or the span stored with a position.
syntax::Span member_span(const Member& member);

}  // namespace mishap
