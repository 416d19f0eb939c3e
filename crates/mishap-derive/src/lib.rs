//! `#[derive(Error)]` for mishap. The expansion itself is done by a C++ engine compiled
//! by this crate's build script; this file only moves tokens across: the input item is
//! written into one byte buffer together with a table of its spans, the engine is called
//! once, and its answer is rebuilt into compiler tokens carrying the real spans.
//!
//! This code runs inside the compiler, so it never panics: every failure becomes a
//! `::core::compile_error!` invocation.

use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::fmt::Write as _;
use std::str::FromStr;

mod literal;

#[proc_macro_derive(Error, attributes(backtrace, error, from, source))]
pub fn derive_error(input: TokenStream) -> TokenStream {
    let encoded = Encoder::encode(input, input_flags());
    match call_engine(&encoded.buf) {
        Some(answer) => Decoder::new(&encoded, answer.bytes())
            .decode()
            .unwrap_or_else(internal_error),
        None => internal_error("the engine gave no answer"),
    }
}

// Keep in step with syntax/wire.h and syntax/token.h.
const VERSION: u8 = 1;
/// The delimiters by their code on the wire, in the order of syntax/token.h's
/// `Delimiter` (the tests below check both).
const DELIMITERS: [Delimiter; 4] =
    [Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket, Delimiter::None];
/// The names that cannot be raw identifiers, as syntax/token.cpp's `kRawReserved`.
const RAW_RESERVED: [&str; 5] = ["self", "Self", "super", "crate", "_"];
const FLAG_PROVIDE_SUPPORTED: u32 = 1 << 0;
const TAG_END: u8 = 0;
const TAG_GROUP: u8 = 1;
const TAG_IDENT: u8 = 2;
const TAG_RAW_IDENT: u8 = 3;
const TAG_PUNCT_ALONE: u8 = 4;
const TAG_PUNCT_JOINT: u8 = 5;
const TAG_LITERAL: u8 = 6;
const TAG_TEXT: u8 = 7;
// A span id with this bit set: located at the span of the other bits, resolving names
// at the call site.
const CALL_SITE_RESOLUTION: u32 = 1 << 31;
const MAX_NESTING_DEPTH: usize = 1024;
// Answers wrap user tokens in a bounded number of the engine's own groups.
const MAX_ANSWER_NESTING_DEPTH: usize = MAX_NESTING_DEPTH + 64;

fn input_flags() -> u32 {
    // Set by the build script when this compiler has `error_generic_member_access`.
    if cfg!(mishap_provide) {
        FLAG_PROVIDE_SUPPORTED
    } else {
        0
    }
}

// ---------------------------------------------------------------------------
// The engine

extern "C" {
    fn mishap_expand(input: *const u8, len: usize, out: *mut *mut u8, out_len: *mut usize) -> i32;
    fn mishap_free(buffer: *mut u8, len: usize);
}

/// An answer buffer owned by the engine's allocator.
struct Answer {
    ptr: *mut u8,
    len: usize,
}

impl Answer {
    fn bytes(&self) -> &[u8] {
        // SAFETY: the engine handed back `len` initialised bytes at `ptr` (never null on
        // success), which stay valid until mishap_free.
        unsafe { std::slice::from_raw_parts(self.ptr, self.len) }
    }
}

impl Drop for Answer {
    fn drop(&mut self) {
        // SAFETY: `ptr` came from mishap_expand and is released exactly once.
        unsafe { mishap_free(self.ptr, self.len) }
    }
}

fn call_engine(input: &[u8]) -> Option<Answer> {
    let mut ptr: *mut u8 = std::ptr::null_mut();
    let mut len: usize = 0;
    // SAFETY: `input` is a live slice; the entry catches every C++ exception, writes the
    // out parameters only on success and keeps no pointer to the input.
    let status = unsafe { mishap_expand(input.as_ptr(), input.len(), &mut ptr, &mut len) };
    if status != 0 || ptr.is_null() {
        return None;
    }
    Some(Answer { ptr, len })
}

// ---------------------------------------------------------------------------
// Input: compiler tokens to bytes

/// What a span id stands for: the span, and for identifiers and literals the token
/// itself with the place of its text in the buffer, so that a token handed back
/// unchanged is reused instead of being rebuilt from text.
enum Origin {
    Span(Span),
    Ident { ident: Ident, at: usize, len: usize, raw: bool },
    Literal { literal: Literal, at: usize, len: usize },
}

impl Origin {
    fn span(&self) -> Span {
        match self {
            Origin::Span(span) => *span,
            Origin::Ident { ident, .. } => ident.span(),
            Origin::Literal { literal, .. } => literal.span(),
        }
    }
}

// Most values (span ids early in the item, short lengths) take one byte: that case is
// written in place, since this crate is compiled unoptimised.
macro_rules! push_varint {
    ($buf:expr, $v:expr) => {{
        let v: u32 = $v;
        if v < 0x80 {
            $buf.push(v as u8);
        } else {
            put_varint(&mut $buf, v);
        }
    }};
}

struct Encoder {
    buf: Vec<u8>,
    origins: Vec<Origin>,
}

impl Encoder {
    /// Walks the input with an explicit stack. A group nested deeper than the engine
    /// accepts is sent without its content: the engine reports it at its spans, and
    /// still reads the item's name and generics for the stubs.
    fn encode(input: TokenStream, flags: u32) -> Encoder {
        let mut e = Encoder { buf: Vec::with_capacity(1024), origins: Vec::with_capacity(256) };
        e.origins.push(Origin::Span(Span::call_site()));
        e.buf.push(VERSION);
        put_varint(&mut e.buf, flags);
        let mut text = String::new();
        let mut stack = vec![input.into_iter()];
        while let Some(top) = stack.last_mut() {
            let Some(tree) = top.next() else {
                stack.pop();
                if !stack.is_empty() {
                    e.buf.push(TAG_END);
                }
                continue;
            };
            match tree {
                TokenTree::Group(group) => {
                    e.buf.push(TAG_GROUP);
                    e.buf.push(delimiter_code(group.delimiter()));
                    // The group's span, then its open and close delimiters'.
                    let id = e.origins.len() as u32;
                    e.origins.push(Origin::Span(group.span()));
                    e.origins.push(Origin::Span(group.span_open()));
                    e.origins.push(Origin::Span(group.span_close()));
                    push_varint!(e.buf, id);
                    push_varint!(e.buf, id + 1);
                    push_varint!(e.buf, id + 2);
                    if stack.len() > MAX_NESTING_DEPTH {
                        e.buf.push(TAG_END);
                    } else {
                        stack.push(group.stream().into_iter());
                    }
                }
                TokenTree::Ident(ident) => {
                    text.clear();
                    let _ = write!(text, "{ident}");
                    let b = text.as_bytes();
                    let raw = b.len() > 2 && b[0] == b'r' && b[1] == b'#';
                    let name = if raw { &text[2..] } else { text.as_str() };
                    e.buf.push(if raw { TAG_RAW_IDENT } else { TAG_IDENT });
                    let id = e.origins.len() as u32;
                    push_varint!(e.buf, id);
                    let at = e.put_text(name);
                    e.origins.push(Origin::Ident { ident, at, len: name.len(), raw });
                }
                TokenTree::Punct(punct) => {
                    let tag = match punct.spacing() {
                        Spacing::Joint => TAG_PUNCT_JOINT,
                        Spacing::Alone => TAG_PUNCT_ALONE,
                    };
                    // Punctuation characters are ASCII.
                    e.buf.push(tag);
                    e.buf.push(punct.as_char() as u8);
                    let id = e.origins.len() as u32;
                    e.origins.push(Origin::Span(punct.span()));
                    push_varint!(e.buf, id);
                }
                TokenTree::Literal(literal) => {
                    text.clear();
                    let _ = write!(text, "{literal}");
                    e.buf.push(TAG_LITERAL);
                    let id = e.origins.len() as u32;
                    push_varint!(e.buf, id);
                    let at = e.put_text(&text);
                    e.origins.push(Origin::Literal { literal, at, len: text.len() });
                }
            }
        }
        e
    }

    /// Writes a length-prefixed text; returns where its bytes start.
    fn put_text(&mut self, text: &str) -> usize {
        push_varint!(self.buf, text.len() as u32);
        let at = self.buf.len();
        self.buf.extend_from_slice(text.as_bytes());
        at
    }
}

fn put_varint(buf: &mut Vec<u8>, mut v: u32) {
    while v >= 0x80 {
        buf.push((v as u8 & 0x7f) | 0x80);
        v >>= 7;
    }
    buf.push(v as u8);
}

// ---------------------------------------------------------------------------
// Output: bytes to compiler tokens

/// A group being rebuilt: its delimiter and span, and where its trees start in the one
/// vector that holds the trees of every open group, innermost last. A text run becomes
/// one tree, an invisible group around the run's tokens, which the parser reads through;
/// so every stream is built by one call into the compiler. The engine never ends or
/// starts a run inside a joint operator or a lifetime, which the compiler glues only
/// within one stream.
struct Frame {
    delimiter: Delimiter,
    span: Span,
    start: usize,
}

struct Decoder<'a> {
    input: &'a Encoder,
    bytes: &'a [u8],
}

type Malformed = &'static str;
const MALFORMED: Malformed = "malformed answer from the engine";

// The decoding loop reads through these macros rather than methods: this crate is
// compiled unoptimised, where every call and every `?` on a small result costs more
// than the read itself.
macro_rules! read_byte {
    ($bytes:expr, $pos:expr) => {{
        if $pos >= $bytes.len() {
            return Err(MALFORMED);
        }
        let b = $bytes[$pos];
        $pos += 1;
        b
    }};
}

macro_rules! read_varint {
    ($bytes:expr, $pos:expr) => {{
        let first = read_byte!($bytes, $pos);
        if first & 0x80 == 0 {
            u32::from(first)
        } else {
            long_varint($bytes, &mut $pos, first)?
        }
    }};
}

// The bytes of a length-prefixed text.
macro_rules! read_text_bytes {
    ($bytes:expr, $pos:expr) => {{
        let len = read_varint!($bytes, $pos) as usize;
        if len > $bytes.len() - $pos {
            return Err(MALFORMED);
        }
        let text = &$bytes[$pos..$pos + len];
        $pos += len;
        text
    }};
}

// A length-prefixed text.
macro_rules! read_text {
    ($bytes:expr, $pos:expr) => {{
        std::str::from_utf8(read_text_bytes!($bytes, $pos)).map_err(|_| MALFORMED)?
    }};
}

impl<'a> Decoder<'a> {
    fn new(input: &'a Encoder, bytes: &'a [u8]) -> Decoder<'a> {
        Decoder { input, bytes }
    }

    fn decode(self) -> Result<TokenStream, Malformed> {
        let bytes = self.bytes;
        let mut pos = 0;
        if read_byte!(bytes, pos) != VERSION {
            return Err(MALFORMED);
        }
        read_varint!(bytes, pos); // flags, none defined for answers
        let mut stack: Vec<Frame> = Vec::with_capacity(16);
        let mut trees: Vec<TokenTree> = Vec::with_capacity(64);
        let call_site = Span::call_site();
        while pos < bytes.len() {
            let tag = bytes[pos];
            pos += 1;
            let tree = match tag {
                TAG_TEXT => {
                    let run = TokenStream::from_str(read_text!(bytes, pos)).map_err(|_| MALFORMED)?;
                    TokenTree::Group(Group::new(Delimiter::None, run))
                }
                TAG_PUNCT_ALONE | TAG_PUNCT_JOINT => {
                    let ch = read_byte!(bytes, pos) as char;
                    let id = read_varint!(bytes, pos);
                    if !is_punct_char(ch) {
                        return Err(MALFORMED);
                    }
                    let spacing = if tag == TAG_PUNCT_JOINT { Spacing::Joint } else { Spacing::Alone };
                    let mut punct = Punct::new(ch, spacing);
                    // A new punctuation is at the call site, span id 0.
                    if id != 0 {
                        punct.set_span(self.span(id)?);
                    }
                    TokenTree::Punct(punct)
                }
                TAG_IDENT | TAG_RAW_IDENT => {
                    let id = read_varint!(bytes, pos);
                    let text = read_text_bytes!(bytes, pos);
                    // The derive's own words, the most common case, without the lookups.
                    match std::str::from_utf8(text) {
                        Ok(word) if id == 0 && tag == TAG_IDENT && is_ascii_ident(word) => {
                            TokenTree::Ident(Ident::new(word, call_site))
                        }
                        _ => TokenTree::Ident(self.ident(id, text, tag == TAG_RAW_IDENT)?),
                    }
                }
                TAG_GROUP => {
                    let code = usize::from(read_byte!(bytes, pos));
                    let delimiter = *DELIMITERS.get(code).ok_or(MALFORMED)?;
                    let span = self.span(read_varint!(bytes, pos))?;
                    // Open and close: a rebuilt group has one span.
                    read_varint!(bytes, pos);
                    read_varint!(bytes, pos);
                    if stack.len() >= MAX_ANSWER_NESTING_DEPTH {
                        return Err(MALFORMED);
                    }
                    stack.push(Frame { delimiter, span, start: trees.len() });
                    continue;
                }
                TAG_END => {
                    let Some(frame) = stack.pop() else {
                        return Err(MALFORMED);
                    };
                    let stream = trees.drain(frame.start..).collect();
                    let mut group = Group::new(frame.delimiter, stream);
                    group.set_span(frame.span);
                    TokenTree::Group(group)
                }
                TAG_LITERAL => {
                    let id = read_varint!(bytes, pos);
                    let text = read_text!(bytes, pos);
                    TokenTree::Literal(self.literal(id, text)?)
                }
                _ => return Err(MALFORMED),
            };
            trees.push(tree);
        }
        if !stack.is_empty() {
            return Err(MALFORMED);
        }
        Ok(trees.into_iter().collect())
    }

    /// The span of a span id.
    fn span(&self, id: u32) -> Result<Span, Malformed> {
        Ok(span_of(self.origin(id)?, id))
    }
    /// What the id without its resolution bit stands for.
    fn origin(&self, id: u32) -> Result<&'a Origin, Malformed> {
        self.input.origins.get((id & !CALL_SITE_RESOLUTION) as usize).ok_or(MALFORMED)
    }

    fn input_text(&self, at: usize, len: usize) -> &[u8] {
        self.input.buf.get(at..at + len).unwrap_or_default()
    }

    /// An identifier handed back with its own text is the input's token, at the span
    /// the id names; any other is built anew, which is only safe for text the compiler
    /// accepts. Only the text of a new identifier needs checking: the input's is the
    /// compiler's own.
    fn ident(&self, id: u32, bytes: &[u8], raw: bool) -> Result<Ident, Malformed> {
        let origin = self.origin(id)?;
        if let Origin::Ident { ident, at, len, raw: was_raw } = origin {
            if *was_raw == raw && self.input_text(*at, *len) == bytes {
                let mut ident = ident.clone();
                if id & CALL_SITE_RESOLUTION != 0 {
                    ident.set_span(span_of(origin, id));
                }
                return Ok(ident);
            }
        }
        let text = std::str::from_utf8(bytes).map_err(|_| MALFORMED)?;
        let span = span_of(origin, id);
        if is_ascii_ident(text) {
            if !raw {
                return Ok(Ident::new(text, span));
            }
            if !RAW_RESERVED.contains(&text) {
                return Ok(Ident::new_raw(text, span));
            }
            return Err(MALFORMED);
        }
        // A non-ASCII identifier is only rebuilt from one the input already holds.
        for o in &self.input.origins {
            if let Origin::Ident { ident, at, len, raw: was_raw } = o {
                if *was_raw == raw && self.input_text(*at, *len) == text.as_bytes() {
                    let mut ident = ident.clone();
                    ident.set_span(span);
                    return Ok(ident);
                }
            }
        }
        Err(MALFORMED)
    }

    /// A literal handed back with its own text is the input's token, at the span the id
    /// names; another is parsed from its text, after checking that the text lexes
    /// cleanly (the compiler reports malformed literal text as a hard error of its own).
    fn literal(&self, id: u32, text: &str) -> Result<Literal, Malformed> {
        let origin = self.origin(id)?;
        if let Origin::Literal { literal, at, len } = origin {
            if self.input_text(*at, *len) == text.as_bytes() {
                let mut literal = literal.clone();
                if id & CALL_SITE_RESOLUTION != 0 {
                    literal.set_span(span_of(origin, id));
                }
                return Ok(literal);
            }
        }
        // A plain string is built here, which spares the compiler a lexer run.
        let mut literal = if let Some(content) = plain_string_content(text) {
            Literal::string(content)
        } else if literal::is_safe(text) {
            Literal::from_str(text).map_err(|_| MALFORMED)?
        } else {
            return Err("invalid literal in the answer of the engine");
        };
        literal.set_span(span_of(origin, id));
        Ok(literal)
    }
}

/// The span of `origin`, or with the resolution bit in `id` the call site located there:
/// such a token points at the user's token but resolves names as the derive's own
/// tokens do.
fn span_of(origin: &Origin, id: u32) -> Span {
    let span = origin.span();
    if id & CALL_SITE_RESOLUTION != 0 {
        Span::call_site().located_at(span)
    } else {
        span
    }
}

/// The rest of a varint whose first byte has the continuation bit set.
fn long_varint(bytes: &[u8], pos: &mut usize, first: u8) -> Result<u32, Malformed> {
    let mut v = u32::from(first & 0x7f);
    let mut shift = 7;
    while shift < 35 {
        if *pos >= bytes.len() {
            return Err(MALFORMED);
        }
        let b = bytes[*pos];
        *pos += 1;
        if shift == 28 && b & 0x70 != 0 {
            return Err(MALFORMED);
        }
        v |= u32::from(b & 0x7f) << shift;
        if b & 0x80 == 0 {
            return Ok(v);
        }
        shift += 7;
    }
    Err(MALFORMED)
}

/// The content of a string literal without suffix whose characters `Literal::string`
/// writes unescaped (printable ASCII but quotes and backslash), so that it gives back
/// the same literal.
fn plain_string_content(text: &str) -> Option<&str> {
    let b = text.as_bytes();
    if b.len() < 2 || b[0] != b'"' || b[b.len() - 1] != b'"' {
        return None;
    }
    let mut i = 1;
    while i < b.len() - 1 {
        if !matches!(b[i], b' '..=b'~') || matches!(b[i], b'"' | b'\\' | b'\'') {
            return None;
        }
        i += 1;
    }
    Some(&text[1..text.len() - 1])
}

fn is_ascii_ident(s: &str) -> bool {
    let b = s.as_bytes();
    if b.is_empty() || !matches!(b[0], b'a'..=b'z' | b'A'..=b'Z' | b'_') {
        return false;
    }
    let mut i = 1;
    while i < b.len() {
        if !matches!(b[i], b'a'..=b'z' | b'A'..=b'Z' | b'0'..=b'9' | b'_') {
            return false;
        }
        i += 1;
    }
    true
}

fn is_punct_char(ch: char) -> bool {
    // A match, not a search in a string: that would compile the whole string-search
    // machinery into this crate.
    matches!(
        ch,
        '=' | '<' | '>' | '!' | '~' | '+' | '-' | '*' | '/' | '%' | '^' | '&' | '|' | '@' | '.' | ','
            | ';' | ':' | '#' | '$' | '?' | '\''
    )
}

// ---------------------------------------------------------------------------
// Errors answered without the engine

/// `::core::compile_error! { "message" }`, every token at the call site, where the path
/// resolves in this crate's edition whatever the user's.
fn compile_error(message: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |ch, spacing| {
        let mut p = Punct::new(ch, spacing);
        p.set_span(span);
        TokenTree::Punct(p)
    };
    let mut literal = Literal::string(message);
    literal.set_span(span);
    let mut body = Group::new(Delimiter::Brace, TokenTree::Literal(literal).into());
    body.set_span(span);
    [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("core", span)),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        TokenTree::Ident(Ident::new("compile_error", span)),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ]
    .into_iter()
    .collect()
}

/// A delimiter's code on the wire: its index in `DELIMITERS`.
fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

fn internal_error(what: &str) -> TokenStream {
    compile_error(&format!(
        "internal error in #[derive(Error)]: {what}; please report this input to the mishap developers"
    ))
}

#[cfg(test)]
mod tests {
    use super::{delimiter_code, plain_string_content, DELIMITERS, RAW_RESERVED};

    /// Only text that `Literal::string` writes back unchanged is built from its content.
    #[test]
    fn plain_strings_are_those_written_without_escapes() {
        let cases = [
            ("\"{} and {0:?}\"", Some("{} and {0:?}")),
            ("\"\"", Some("")),
            ("\"a\\nb\"", None),
            ("\"it's\"", None),
            ("\"caf\u{e9}\"", None),
            ("\"tab\there\"", None),
            ("\"x\"suffix", None),
            ("r\"x\"", None),
            ("\"", None),
            ("1", None),
        ];
        for (text, content) in cases {
            assert_eq!(plain_string_content(text), content, "{text}");
        }
    }

    /// The quoted words of the first line of `source` that starts with `start`.
    fn quoted_words<'a>(source: &'a str, start: &str) -> Vec<&'a str> {
        let line = source.lines().find(|l| l.starts_with(start));
        let line = line.unwrap_or_else(|| panic!("no line `{start}`"));
        line.split('"').skip(1).step_by(2).collect()
    }

    #[test]
    fn delimiters_agree_with_the_engine() {
        let header = include_str!("../cpp/syntax/token.h");
        let line = header.lines().find(|l| l.starts_with("enum class Delimiter "));
        let line = line.expect("enum Delimiter");
        let body = &line[line.find('{').expect("{") + 1..line.rfind('}').expect("}")];
        let names: Vec<&str> = body.split(',').map(str::trim).collect();
        let ours: Vec<String> = DELIMITERS.iter().map(|d| format!("{d:?}")).collect();
        assert_eq!(ours, names);
        for (code, delimiter) in DELIMITERS.into_iter().enumerate() {
            assert_eq!(usize::from(delimiter_code(delimiter)), code, "{delimiter:?}");
        }
    }

    #[test]
    fn raw_reserved_names_agree_with_the_engine() {
        let source = include_str!("../cpp/syntax/token.cpp");
        assert_eq!(quoted_words(source, "constexpr std::string_view kRawReserved[]"), RAW_RESERVED);
    }
}

// ---------------------------------------------------------------------------
// The property run of the encoder and the decoder (tests/roundtrip), which builds this
// file with `--cfg mishap_roundtrip`; the shipped crate never compiles it.

#[cfg(mishap_roundtrip)]
#[path = "../../../tests/roundtrip/src/roundtrip.rs"]
mod roundtrip;

#[cfg(mishap_roundtrip)]
#[proc_macro]
pub fn roundtrip(input: TokenStream) -> TokenStream {
    roundtrip::run(input)
}
