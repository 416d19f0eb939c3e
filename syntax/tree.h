// Syntax trees of the Rust constructs a derive inspects: derive inputs, attributes,
// visibility, generics, types and paths, and the expression-level pieces that the
// format-argument scanner leans on.
//
// Every node keeps `tokens`: the range of the input buffer it was parsed from, so that
// nodes point into the buffer, which must outlive them, and copy no tokens. Printing a
// node back means appending that range; the structured fields are for inspection.
// Recursive children are held in vectors (`elems`, `ty`) as boxes.
//
// The heavy records declare their default constructor, move constructor and destructor
// here and define them in tree.cpp, so that they are compiled once; copies and move
// assignments are rare and stay inline.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/parse.h"
#include "syntax/token.h"

namespace syntax {

struct Type;

// ---------------------------------------------------------------- paths

struct GenericArgument {
  enum class Kind : uint8_t { Lifetime, Type, Const, AssocType, AssocConst, Constraint };
  Kind kind = Kind::Type;
  Lifetime lifetime;     // Lifetime
  std::vector<Type> ty;  // Type and AssocType: exactly one element
  Ident ident;           // AssocType, AssocConst, Constraint: the associated item's name
  TokenRange tokens;     // the argument as written

  GenericArgument();
  GenericArgument(const GenericArgument&) = default;
  GenericArgument(GenericArgument&&) noexcept;
  GenericArgument& operator=(const GenericArgument&) = default;
  GenericArgument& operator=(GenericArgument&&) noexcept = default;
  ~GenericArgument();
};

struct PathArguments {
  enum class Kind : uint8_t { None, AngleBracketed, Parenthesized };
  Kind kind = Kind::None;
  bool turbofish = false;             // written `::<...>`
  std::vector<GenericArgument> args;  // AngleBracketed
  std::vector<Type> inputs;           // Parenthesized: `(A, B)`
  std::vector<Type> output;           // Parenthesized: `-> C`, zero or one element
  TokenRange tokens;                  // as written, empty for None

  PathArguments();
  PathArguments(const PathArguments&) = default;
  PathArguments(PathArguments&&) noexcept;
  PathArguments& operator=(const PathArguments&) = default;
  PathArguments& operator=(PathArguments&&) noexcept = default;
  ~PathArguments();
};

struct PathSegment {
  Ident ident;
  PathArguments arguments;

  PathSegment();
  PathSegment(const PathSegment&) = default;
  PathSegment(PathSegment&&) noexcept;
  PathSegment& operator=(const PathSegment&) = default;
  PathSegment& operator=(PathSegment&&) noexcept = default;
  ~PathSegment();
};

struct Path {
  bool leading_colon = false;
  std::vector<PathSegment> segments;
  TokenRange tokens;

  // One segment without arguments and without a leading `::`, spelled `name`.
  bool is_ident(std::string_view name) const;
  // The identifier of a path that is exactly one plain segment, else nullptr.
  const Ident* get_ident() const;

  Path();
  Path(const Path&) = default;
  Path(Path&&) noexcept;
  Path& operator=(const Path&) = default;
  Path& operator=(Path&&) noexcept = default;
  ~Path();
};

// `<T as Trait>::rest`: `ty` is T; `position` is the number of segments of `path`
// that belong to the trait (0 for `<T>::x`).
struct QSelf {
  std::vector<Type> ty;  // exactly one element
  size_t position = 0;

  QSelf();
  QSelf(const QSelf&) = default;
  QSelf(QSelf&&) noexcept;
  QSelf& operator=(const QSelf&) = default;
  QSelf& operator=(QSelf&&) noexcept = default;
  ~QSelf();
};

// ---------------------------------------------------------------- types

struct TypeParamBound {
  enum class Kind : uint8_t { Trait, Lifetime, Verbatim };
  Kind kind = Kind::Trait;
  Path path;          // Trait
  Lifetime lifetime;  // Lifetime
  TokenRange tokens;  // as written, including `?`, `for<..>`, parentheses

  TypeParamBound();
  TypeParamBound(const TypeParamBound&) = default;
  TypeParamBound(TypeParamBound&&) noexcept;
  TypeParamBound& operator=(const TypeParamBound&) = default;
  TypeParamBound& operator=(TypeParamBound&&) noexcept = default;
  ~TypeParamBound();
};

struct Type {
  enum class Kind : uint8_t {
    Path,         // `a::B<C>`, `<T as Tr>::X`
    Reference,    // `&'a mut T`
    Ptr,          // `*const T`
    Tuple,        // `()`, `(A,)`, `(A, B)`
    Array,        // `[T; N]`
    Slice,        // `[T]`
    TraitObject,  // `dyn Tr + 'a`, also bare `Tr + Send` in bound position
    ImplTrait,    // `impl Tr`
    BareFn,       // `fn(A) -> B`, `unsafe extern "C" fn()`
    Never,        // `!`
    Paren,        // `(T)`
    Group,        // an invisible group around a type
    Infer,        // `_`
    Macro,        // `m!(...)`
  };
  Kind kind = Kind::Path;
  TokenRange tokens;                   // exactly the type as written
  std::optional<QSelf> qself;          // Path
  Path path;                           // Path, Macro
  std::optional<Lifetime> lifetime;    // Reference
  bool mutability = false;             // Reference `mut`; Ptr `mut` (false: `const`)
  std::vector<Type> elems;             // Reference/Ptr/Slice/Array/Paren/Group: one; Tuple: all
  TokenRange len;                      // Array length expression
  std::vector<TypeParamBound> bounds;  // TraitObject, ImplTrait

  Type();
  Type(const Type&) = default;
  Type(Type&&) noexcept;
  Type& operator=(const Type&) = default;
  Type& operator=(Type&&) noexcept = default;
  ~Type();
};

// A type, with `+` bounds allowed at the top level (`dyn A + B`, bare `A + B`).
Result<Type> parse_type(ParseStream& input);
// A type without top-level `+` bounds (what may follow `as`, or `->` of a closure).
Result<Type> parse_type_no_bounds(ParseStream& input);
// A path in type position (generic arguments without `::`, `Fn(A) -> B` sugar).
Result<Path> parse_type_path(ParseStream& input);
// Generic arguments `<...>`, the stream standing on `<` (as after the `::` of a
// turbofish). The result is AngleBracketed with `turbofish` false.
Result<PathArguments> parse_angle_bracketed_arguments(ParseStream& input);

// ---------------------------------------------------------------- attributes

struct Attribute {
  enum class Meta : uint8_t { Path, List, NameValue };
  Span pound;    // `#`
  Span bracket;  // the whole `[...]` group
  Path path;
  Meta meta = Meta::Path;
  Delimiter list_delimiter = Delimiter::Parenthesis;  // List
  Span list_open;                                     // List: opening delimiter
  Span list_close;                                    // List: closing delimiter
  TokenRange list_tokens;                             // List: the tokens inside the delimiters
  Span eq;                                            // NameValue: `=`
  TokenRange value;                                   // NameValue: the tokens after `=`
  TokenRange tokens;                                  // the whole attribute, `#` through `]`

  // An error over the whole attribute: `#` through its bracketed body. Defined out of
  // line and given a view, so that each of its many callers passes a pointer and a
  // length instead of building a string.
  SyntaxError error(DiagText message) const;

  Attribute();
  Attribute(const Attribute&) = default;
  Attribute(Attribute&&) noexcept;
  Attribute& operator=(const Attribute&) = default;
  Attribute& operator=(Attribute&&) noexcept = default;
  ~Attribute();
};

// Zero or more outer attributes `#[...]`.
Result<std::vector<Attribute>> parse_outer_attributes(ParseStream& input);
// Path-only check: a list fails with "unexpected token in attribute" at its opening
// delimiter, a name-value form with the same message at the `=`.
Status require_path_only(const Attribute& attr);

// ---------------------------------------------------------------- visibility

struct Visibility {
  enum class Kind : uint8_t { Inherited, Public, Restricted };
  Kind kind = Kind::Inherited;
  TokenRange tokens;  // `pub`, `pub(crate)`, `pub(super)`, `pub(self)`, `pub(in a::b)`
};

// ---------------------------------------------------------------- generics

struct GenericParam {
  enum class Kind : uint8_t { Lifetime, Type, Const };
  Kind kind = Kind::Type;
  std::vector<Attribute> attrs;
  Ident ident;                 // type/const name; for a lifetime its name without `'`
  Lifetime lifetime;           // Lifetime
  TokenRange bounds;           // tokens after `:` (lifetime or type parameter), may be empty
  std::vector<Type> const_ty;  // Const: exactly one element
  TokenRange default_value;    // tokens after `=`, empty when there is no default
  TokenRange impl_tokens;      // attributes, name, `: bounds` or `: Type`; no default
  TokenRange name_tokens;      // `'a`, `T` or `N`
  TokenRange tokens;           // as written, default included

  GenericParam();
  GenericParam(const GenericParam&) = default;
  GenericParam(GenericParam&&) noexcept;
  GenericParam& operator=(const GenericParam&) = default;
  GenericParam& operator=(GenericParam&&) noexcept = default;
  ~GenericParam();
};

struct WherePredicate {
  TokenRange tokens;           // the predicate as written, without its comma
  std::optional<Punct> comma;  // the comma that followed it, if any
};

struct WhereClause {
  Span where_span;
  std::vector<WherePredicate> predicates;

  WhereClause();
  WhereClause(const WhereClause&) = default;
  WhereClause(WhereClause&&) noexcept;
  WhereClause& operator=(const WhereClause&) = default;
  WhereClause& operator=(WhereClause&&) noexcept = default;
  ~WhereClause();
};

struct Generics {
  std::optional<Punct> lt;  // `<`
  std::optional<Punct> gt;  // `>`
  std::vector<GenericParam> params;
  std::vector<std::optional<Punct>> commas;  // the comma after each param, if any
  std::optional<WhereClause> where_clause;

  size_t type_param_count() const;

  Generics();
  Generics(const Generics&) = default;
  Generics(Generics&&) noexcept;
  Generics& operator=(const Generics&) = default;
  Generics& operator=(Generics&&) noexcept = default;
  ~Generics();
};

// `<...>` parameters, if present (no where clause).
Result<Generics> parse_generics(ParseStream& input);
// `where ...` up to (not including) a brace group, `;` or the end.
Result<std::optional<WhereClause>> parse_where_clause(ParseStream& input);

// The generics of an item split for an impl block.
struct SplitGenerics {
  TokenBuffer impl_generics;  // `<'a, T: Bound, const N: usize>`, defaults removed
  TokenBuffer ty_generics;    // `<'a, T, N>`
  TokenBuffer where_clause;   // `where` and the predicates, or nothing without predicates

  SplitGenerics();
  SplitGenerics(const SplitGenerics&) = default;
  SplitGenerics(SplitGenerics&&) noexcept;
  SplitGenerics& operator=(const SplitGenerics&) = default;
  SplitGenerics& operator=(SplitGenerics&&) noexcept = default;
  ~SplitGenerics();
};

SplitGenerics split_for_impl(const Generics& generics);
// `where` and the predicates with their commas (a comma is supplied between two
// predicates when the source had none); nothing when there are no predicates.
TokenBuffer where_clause_tokens(const std::optional<WhereClause>& where_clause);

// ---------------------------------------------------------------- derive input

struct Field {
  std::vector<Attribute> attrs;
  Visibility vis;
  std::optional<Ident> ident;  // named fields
  Type ty;
  // First attribute (or visibility, name, type) through the type.
  Span span_start;
  Span span_end;

  Field();
  Field(const Field&) = default;
  Field(Field&&) noexcept;
  Field& operator=(const Field&) = default;
  Field& operator=(Field&&) noexcept = default;
  ~Field();
};

struct Fields {
  enum class Kind : uint8_t { Named, Unnamed, Unit };
  Kind kind = Kind::Unit;
  std::vector<Field> fields;
  Span span;  // the whole `{...}` or `(...)` group; the call site for unit

  Fields();
  Fields(const Fields&) = default;
  Fields(Fields&&) noexcept;
  Fields& operator=(const Fields&) = default;
  Fields& operator=(Fields&&) noexcept = default;
  ~Fields();
};

struct Variant {
  std::vector<Attribute> attrs;
  Ident ident;
  Fields fields;
  TokenRange discriminant;  // tokens after `=`, empty without one
  // First attribute (or the name) through the last token.
  Span span_start;
  Span span_end;

  Variant();
  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept;
  Variant& operator=(const Variant&) = default;
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant();
};

struct DeriveInput {
  enum class Data : uint8_t { Struct, Enum, Union };
  std::vector<Attribute> attrs;
  Visibility vis;
  Ident ident;
  Generics generics;
  Data data = Data::Struct;
  Fields fields;                  // Struct and Union
  std::vector<Variant> variants;  // Enum
  // The whole item, from its first token to its last.
  Span span_start;
  Span span_end;

  DeriveInput();
  DeriveInput(const DeriveInput&) = default;
  DeriveInput(DeriveInput&&) noexcept;
  DeriveInput& operator=(const DeriveInput&) = default;
  DeriveInput& operator=(DeriveInput&&) noexcept = default;
  ~DeriveInput();
};

// Parses a whole buffer as a struct, enum or union item; leftover tokens are an
// error. An input nested deeper than kMaxNestingDepth is rejected before anything is
// parsed (see check_nesting).
Result<DeriveInput> parse_derive_input(const TokenBuffer& tokens);
Result<DeriveInput> parse_derive_input(TokenBuffer&&) = delete;  // the nodes point into it

// The head of an item, for an input that parse_derive_input rejects as nested too
// deep: its attributes, visibility, kind, name and generics (where clause included),
// without its fields or variants. Fails when the head itself does not parse, or when
// the generics or the where clause are nested too deep.
Result<DeriveInput> parse_derive_head(const TokenBuffer& tokens);
Result<DeriveInput> parse_derive_head(TokenBuffer&&) = delete;

// "nesting too deep" at the first group, in source order, that lies more than
// `max_depth` groups deep (a top-level group of the range is one deep).
Status check_nesting(const TokenRange& tokens, int max_depth = kMaxNestingDepth);

// ---------------------------------------------------------------- expressions

// An expression path: optional outer attributes, then `<T as Tr>::a::b` or
// `::a::b::<T>::c` (keywords self, Self, super, crate allowed as segments).
Result<Path> parse_expr_path(ParseStream& input);
// Generic arguments written `::<...>` (the stream stands on `::`).
Result<PathArguments> parse_turbofish(ParseStream& input);
// Whether the next token can begin an expression.
bool can_begin_expr(const ParseStream& input);
// The binary operator (including compound assignments) spelled by the next
// punctuation, longest match; empty when there is none.
std::string_view peek_binary_op(const ParseStream& input);

}  // namespace syntax
