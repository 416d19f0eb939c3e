// A quote template is checked where it is written: each wrong site below must fail to
// compile, naming the rule it breaks, and the right ones compile. The suite compiles
// this file as it is, and once for each wrong site.
#include "syntax/quote.h"

using syntax::arg;
using syntax::quote;
using syntax::TokenBuffer;

void right(TokenBuffer& out, const syntax::Ident& ty, TokenBuffer body) {
  quote(out, "#[automatically_derived] impl X for #ty { fn f() -> #ty { #body } }",
        arg<"body">(std::move(body)), arg<"ty">(ty));
  quote(out, syntax::Span::call_site(), "r#type 'a ::x<'_> -> [u8; 0]");
  syntax::quote(out, "#ty::new()", arg<"ty">(ty));
}

void wrong([[maybe_unused]] TokenBuffer& out, [[maybe_unused]] const syntax::Ident& ty) {
#if MISHAP_WRONG_SITE == 1  // an argument missing
  quote(out, "impl #impl_generics X for #ty", arg<"ty">(ty));
#elif MISHAP_WRONG_SITE == 2  // an argument under another name than its placeholder's
  quote(out, "#ty::#variant", arg<"ty">(ty), arg<"varaint">(ty));
#elif MISHAP_WRONG_SITE == 3
  quote(out, "impl X for Y", arg<"ty">(ty));
#elif MISHAP_WRONG_SITE == 4
  quote(out, "#a #a", arg<"a">(ty), arg<"a">(ty));
#elif MISHAP_WRONG_SITE == 5
  quote(out, "fn f(x] {}");
#elif MISHAP_WRONG_SITE == 6
  quote(out, "{ (x }");
#elif MISHAP_WRONG_SITE == 7
  quote(out, "f(x");
#elif MISHAP_WRONG_SITE == 8
  quote(out, "f(\"x\")");
#elif MISHAP_WRONG_SITE == 9  // positional, as before names
  quote(out, "#ty", ty);
#elif MISHAP_WRONG_SITE == 10  // a template that is not a literal
  const char* text = "x";
  quote(out, text);
#endif
}
