// Where generated code about a member is reported.
#include "src/span.h"

namespace mishap {

syntax::Span member_span(const Member& member) {
  return member.named ? member.ident.span : member.span;
}

}  // namespace mishap
