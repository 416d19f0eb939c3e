#include "src/generics.h"

#include "src/prop.h"
#include "syntax/quote.h"

namespace mishap {

ParamsInScope::ParamsInScope(const syntax::Generics& generics) {
  for (const syntax::GenericParam& param : generics.params) {
    if (param.kind == syntax::GenericParam::Kind::Type) {
      param_idents.insert(param.ident.to_string());
    }
  }
}

bool ParamsInScope::intersects(const syntax::Type& ty) const {
  bool found = false;
  crawl(*this, ty, found);
  return found;
}

namespace {

// Only path types are examined: a bare parameter counts, and so does a parameter in the
// angle-bracketed type arguments of any segment. References, tuples, trait objects and
// every other shape are not entered; invisible groups (a type a declarative macro passed
// on as a fragment) are seen through, as the optional and backtrace checks see through
// them. The depth cap keeps pathological nesting from exhausting the stack; the parser
// already refuses input nested that deeply.
void crawl_at(const ParamsInScope& in_scope, const syntax::Type& written, bool& found, int depth) {
  const syntax::Type& ty = type_inside_invisible_groups(written);
  if (ty.kind != syntax::Type::Kind::Path || depth > syntax::kMaxNestingDepth) return;
  if (!ty.qself) {
    if (const syntax::Ident* ident = ty.path.get_ident()) {
      if (in_scope.param_idents.contains(ident->to_string())) found = true;
    }
  }
  for (const syntax::PathSegment& segment : ty.path.segments) {
    if (segment.arguments.kind != syntax::PathArguments::Kind::AngleBracketed) continue;
    for (const syntax::GenericArgument& arg : segment.arguments.args) {
      if (arg.kind != syntax::GenericArgument::Kind::Type) continue;
      for (const syntax::Type& inner : arg.ty)
        crawl_at(in_scope, inner, found, depth + 1);
    }
  }
}

syntax::TokenBuffer tokens_of(const syntax::Type& ty) {
  syntax::TokenBuffer out;
  syntax::to_tokens(out, ty);
  return out;
}

syntax::TokenBuffer tokens_of(Trait trait) {
  syntax::TokenBuffer out;
  to_tokens(out, trait);
  return out;
}

}  // namespace

void crawl(const ParamsInScope& in_scope, const syntax::Type& ty, bool& found) {
  crawl_at(in_scope, ty, found, 0);
}

void InferredBounds::insert(const syntax::Type& ty, const syntax::TokenBuffer& bound) {
  insert(tokens_of(ty), bound);
}

void InferredBounds::insert(const syntax::Type& ty, Trait bound) {
  insert(tokens_of(ty), tokens_of(bound));
}

void InferredBounds::insert(const syntax::TokenBuffer& ty, Trait bound) {
  insert(ty, tokens_of(bound));
}

// The first insertion of a type (by printed text) decides the tokens emitted for it;
// bounds are kept once each, in the order first seen.
void InferredBounds::insert(const syntax::TokenBuffer& ty, const syntax::TokenBuffer& bound) {
  auto [index, is_new] = types.insert(syntax::to_canonical_string(ty));
  if (is_new) entries.push_back(Entry{ty, NameSet(), syntax::TokenBuffer()});
  Entry& bounds = entries[index];
  if (!bounds.seen.insert(syntax::to_canonical_string(bound)).second) return;
  if (!bounds.bounds.empty()) syntax::quote(bounds.bounds, "+");
  bounds.bounds.append(bound);
}

// The item's clause as where_clause_tokens prints it, continued with one predicate per
// type separated the same way, rather than a copy of the item's clause with predicates
// pushed onto it.
syntax::TokenBuffer InferredBounds::augment_where_clause(const syntax::Generics& generics) const {
  const std::optional<syntax::WhereClause>& own = generics.where_clause;
  syntax::TokenBuffer out = syntax::where_clause_tokens(own);
  if (entries.empty()) return out;
  const syntax::Punct comma{',', syntax::Spacing::Alone, syntax::Span::call_site()};
  if (out.empty()) {
    out.push(syntax::Ident{"where", false, own ? own->where_span : syntax::Span::call_site()});
  } else if (!own->predicates.back().comma) {
    out.push(comma);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i != 0) out.push(comma);
    syntax::quote(out, "#ty: #bounds", syntax::arg<"ty">(entries[i].ty),
                  syntax::arg<"bounds">(entries[i].bounds));
  }
  return out;
}

}  // namespace mishap
