// Bound inference for generic items: which field types mention a type parameter, and
// the where-clause predicates an implementation needs.
#pragma once

#include <string>
#include <vector>

#include "src/attr.h"
#include "src/name_set.h"
#include "syntax/token.h"
#include "syntax/tree.h"

namespace mishap {

struct ParamsInScope {
  NameSet param_idents;  // type parameters of the item, by text

  explicit ParamsInScope(const syntax::Generics& generics);
  bool intersects(const syntax::Type& ty) const;
};

// Sets `found` when `ty` mentions a parameter in scope; never clears it.
void crawl(const ParamsInScope& in_scope, const syntax::Type& ty, bool& found);

struct InferredBounds {
  struct Entry {
    syntax::TokenBuffer ty;      // the tokens first inserted for the type
    NameSet seen;                // printed text of the bounds recorded so far
    syntax::TokenBuffer bounds;  // those bounds, joined by `+`
  };
  NameSet types;               // printed text of each type, indexing `entries`
  std::vector<Entry> entries;  // one per type, in the order first inserted

  // A field's type with a bound such as `std::error::Error`.
  void insert(const syntax::Type& ty, const syntax::TokenBuffer& bound);
  // A field's type with a formatting trait.
  void insert(const syntax::Type& ty, Trait bound);
  // Any type given as tokens (`Self`, an unwrapped optional type) with a bound.
  void insert(const syntax::TokenBuffer& ty, const syntax::TokenBuffer& bound);
  void insert(const syntax::TokenBuffer& ty, Trait bound);

  // The item's where clause followed by one predicate per recorded type; nothing when
  // both are empty.
  syntax::TokenBuffer augment_where_clause(const syntax::Generics& generics) const;
};

}  // namespace mishap
