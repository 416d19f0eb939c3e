// A message kind given more or fewer arguments than its text has places fails the
// build at that site. The suite compiles this file as it is, and once for each wrong
// site below, which must fail with the registry's own complaint.
#include "syntax/token.h"

using syntax::Diag;

syntax::SyntaxError right() {
  return syntax::error_at(syntax::Span{}, syntax::diag(Diag::ExpectedQuoted, "<"));
}

#if MISHAP_WRONG_SITE == 1
syntax::SyntaxError missing_argument() {
  return syntax::error_at(syntax::Span{}, Diag::ExpectedQuoted);
}
#elif MISHAP_WRONG_SITE == 2
syntax::SyntaxError extra_argument() {
  return syntax::error_at(syntax::Span{}, syntax::diag(Diag::ExpectedType, "x"));
}
#endif
