//! The property run of the encoder and the decoder, inside the compiler: `roundtrip!`
//! builds many token streams from the spans of its own input (every literal kind, raw,
//! keyword and non-ASCII identifiers, lifetimes, joint punctuation, all four
//! delimiters, nesting up to the cap), sends each through `Encoder::encode`, the
//! engine's echo entry (cpp/bridge/echo.cpp) and `Decoder::decode`, three times:
//!  - as it is: what comes back must be the stream itself, every token, spacing,
//!    delimiter and span;
//!  - located at its spans with call-site resolution, and
//!  - at the call site, where the answer goes as text runs that the decoder lexes:
//!    what comes back must be the stream with its spans moved the same way (invisible
//!    groups, which hold the text runs, are looked through, and spacing counts only
//!    where it glues two punctuation characters or makes a lifetime).
//!
//! A fourth pass asks the echo entry for its description of the tokens as the engine
//! decoded them, which must match the stream with the span ids that the encoder gives.
//!
//! Spans are compared by their debug form, which shows the source range and the
//! hygiene context. The macro expands to the list of failures, `&[&str]`.

use super::{literal, Answer, Decoder, Encoder, MAX_NESTING_DEPTH};
use proc_macro::{Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};
use std::ffi::CString;
use std::str::FromStr;

extern "C" {
    fn mishap_roundtrip_echo(input: *const u8, len: usize, out: *mut *mut u8, out_len: *mut usize) -> i32;
}

// Keep in step with cpp/bridge/echo.cpp.
const ECHO_RESOLUTION: u32 = 1 << 16;
const ECHO_CALL_SITE: u32 = 1 << 17;
const ECHO_DESCRIBE: u32 = 1 << 18;
const MODES: [(u32, &str); 3] =
    [(0, "as sent"), (ECHO_RESOLUTION, "with call-site resolution"), (ECHO_CALL_SITE, "at the call site")];

const STREAMS: usize = 3000;
const MAX_FAILURES: usize = 8;

pub(super) fn run(input: TokenStream) -> TokenStream {
    let mut spans = Vec::new();
    collect_spans(input, &mut spans);
    spans.push(Span::mixed_site());
    if let Some(&first) = spans.first() {
        spans.push(Span::call_site().located_at(first));
    }
    let mut run = Run { rng: Rng(0x2545_f491_4f6c_dd1d), spans, failures: Vec::new() };
    for case in 0..STREAMS {
        if run.failures.len() >= MAX_FAILURES {
            break;
        }
        let mut budget = 48;
        let stream = run.stream(0, &mut budget);
        run.check(&format!("stream {case}"), &stream);
    }
    run.nesting();

    let mut list = TokenStream::new();
    for failure in &run.failures {
        list.extend([TokenTree::Literal(Literal::string(failure)), TokenTree::Punct(Punct::new(',', Spacing::Alone))]);
    }
    [TokenTree::Punct(Punct::new('&', Spacing::Alone)), TokenTree::Group(Group::new(Delimiter::Bracket, list))]
        .into_iter()
        .collect()
}

fn collect_spans(input: TokenStream, spans: &mut Vec<Span>) {
    for tree in input {
        spans.push(tree.span());
        if let TokenTree::Group(group) = tree {
            collect_spans(group.stream(), spans);
        }
    }
}

/// xorshift64*: the same streams on every run.
struct Rng(u64);

impl Rng {
    fn below(&mut self, n: usize) -> usize {
        self.0 ^= self.0 >> 12;
        self.0 ^= self.0 << 25;
        self.0 ^= self.0 >> 27;
        (self.0.wrapping_mul(0x2545_f491_4f6c_dd1d) >> 33) as usize % n
    }
    fn pick<T: Copy>(&mut self, items: &[T]) -> T {
        items[self.below(items.len())]
    }
}

const WORDS: &[&str] = &[
    "a",
    "x1",
    "_",
    "_x",
    "self",
    "Self",
    "crate",
    "super",
    "fn",
    "match",
    "async",
    "dyn",
    "try",
    "union",
    "r",
    "br",
    "cr",
    "c",
    "static",
    "where",
    "impl",
    "Error",
    "__formatter",
    "macro_rules",
];
const RAW_WORDS: &[&str] = &["type", "async", "try", "match", "union", "dyn", "name", "r", "fn", "é"];
const WIDE_WORDS: &[&str] = &["é", "東京", "ñandú", "α_1", "Δx", "_ö", "straße"];
const PUNCT: &[char] =
    &['=', '<', '>', '!', '~', '+', '-', '*', '/', '%', '^', '&', '|', '@', '.', ',', ';', ':', '#', '$', '?', '\''];
const TEXT_PIECES: &[&str] =
    &["a", "\"", "\\", "\n", "\r", "\t", "\0", "é", "東", "{}", "\u{7f}", "\u{1F600}", "'", " "];
const LITERAL_TEXTS: &[&str] = &[
    "r\"raw\"",
    "r#\"a \"quoted\" b\"#",
    "br\"x\"",
    "br##\"y\"#\"##",
    "cr\"z\"",
    "1e10",
    "2.5E-3f64",
    "1.0e+5_f32",
    "0x_ff_u8",
    "0o17",
    "0b1010_i8",
    "1_000i128",
    "'\\u{1F600}'",
    "'\\''",
    "b'\\n'",
    "b'\\xff'",
    "\"a\\\n   b\"",
    "\"s\"suffix",
    "r\"t\"_x",
    "\"\\x7f\\u{10FFFF}\"",
    "c\"\\xff\\u{e9}\"",
    "\"multi\nline\"",
    "0usize",
    "7u128",
];

struct Run {
    rng: Rng,
    spans: Vec<Span>,
    failures: Vec<String>,
}

impl Run {
    fn span(&mut self) -> Span {
        self.rng.pick(&self.spans)
    }

    fn stream(&mut self, depth: usize, budget: &mut usize) -> TokenStream {
        let mut trees = Vec::new();
        for _ in 0..self.rng.below(9) {
            if *budget == 0 {
                break;
            }
            *budget -= 1;
            match self.rng.below(12) {
                0 | 1 if depth < 6 => {
                    let delimiter =
                        self.rng.pick(&[Delimiter::Parenthesis, Delimiter::Brace, Delimiter::Bracket, Delimiter::None]);
                    let mut group = Group::new(delimiter, self.stream(depth + 1, budget));
                    group.set_span(self.span());
                    trees.push(TokenTree::Group(group));
                }
                2 | 3 => trees.push(TokenTree::Ident(self.ident())),
                4 | 5 | 6 => {
                    let mut literal = self.literal();
                    literal.set_span(self.span());
                    trees.push(TokenTree::Literal(literal));
                }
                7 => {
                    let span = self.span();
                    let mut quote = Punct::new('\'', Spacing::Joint);
                    quote.set_span(span);
                    let name = self.rng.pick(&["a", "static", "_", "fn", "é", "b1"]);
                    trees.push(TokenTree::Punct(quote));
                    trees.push(TokenTree::Ident(Ident::new(name, span)));
                }
                _ => {
                    // An operator of one to three characters, its last one of either spacing.
                    let n = 1 + self.rng.below(3);
                    for i in 0..n {
                        let spacing = if i + 1 < n || self.rng.below(2) == 0 { Spacing::Joint } else { Spacing::Alone };
                        let mut punct = Punct::new(self.rng.pick(PUNCT), spacing);
                        punct.set_span(self.span());
                        trees.push(TokenTree::Punct(punct));
                    }
                }
            }
        }
        trees.into_iter().collect()
    }

    fn ident(&mut self) -> Ident {
        let span = self.span();
        match self.rng.below(4) {
            0 => Ident::new_raw(self.rng.pick(RAW_WORDS), span),
            1 => Ident::new(self.rng.pick(WIDE_WORDS), span),
            _ => Ident::new(self.rng.pick(WORDS), span),
        }
    }

    fn text(&mut self) -> String {
        let mut s = String::new();
        for _ in 0..self.rng.below(5) {
            s.push_str(self.rng.pick(TEXT_PIECES));
        }
        s
    }

    fn literal(&mut self) -> Literal {
        let big = (self.rng.below(1 << 30) as u128) << 90 | self.rng.below(1 << 30) as u128;
        match self.rng.below(12) {
            0 => Literal::u8_suffixed(self.rng.below(256) as u8),
            1 => Literal::i64_unsuffixed(self.rng.below(2000) as i64 - 1000),
            2 => Literal::u128_suffixed(big),
            3 => Literal::usize_unsuffixed(self.rng.below(100)),
            4 => Literal::f64_unsuffixed(self.rng.below(2000) as f64 / 8.0 - 100.0),
            5 => Literal::f32_suffixed(0.25),
            6 => Literal::string(&self.text()),
            7 => Literal::character(self.text().chars().next().unwrap_or('x')),
            8 => Literal::byte_string(self.text().as_bytes()),
            9 => Literal::byte_character(self.text().bytes().next().unwrap_or(b'\\')),
            10 => Literal::c_string(&CString::new(self.text().replace('\0', "")).unwrap_or_default()),
            _ => Literal::from_str(self.rng.pick(LITERAL_TEXTS)).unwrap_or_else(|_| Literal::string("bad table entry")),
        }
    }

    /// Sends `stream` through every mode and records the first difference.
    fn check(&mut self, case: &str, stream: &TokenStream) {
        self.check_as(case, stream, stream);
    }

    /// Sends `sent` through every mode and records the first difference from `stream`,
    /// which is what the engine should see of it.
    fn check_as(&mut self, case: &str, sent: &TokenStream, stream: &TokenStream) {
        let seen = (|| {
            let encoded = Encoder::encode(sent.clone(), ECHO_DESCRIBE);
            let answer = echo(&encoded.buf).ok_or("the echo entry gave no answer")?;
            let got = Decoder::new(&encoded, answer.bytes()).decode().map_err(|e| format!("decoding failed: {e}"))?;
            let mut text = String::new();
            describe(stream, &mut 1, &mut text);
            let want = string_literal(&text);
            let got = match got.into_iter().next() {
                Some(TokenTree::Literal(got)) => got.to_string(),
                got => return Err(format!("the echo entry answered {got:?}")),
            };
            // The first line that differs, of the escaped texts.
            let mut lines = got.split("\\n").zip(want.split("\\n")).enumerate();
            match lines.find(|(_, (g, w))| g != w) {
                None if got.len() == want.len() => Ok(()),
                None => Err(format!(
                    "the engine saw {} lines instead of {}",
                    got.split("\\n").count(),
                    want.split("\\n").count()
                )),
                Some((line, (g, w))) => Err(format!("the engine saw `{g}` instead of `{w}` (line {})", line + 1)),
            }
        })();
        if let Err(e) = seen {
            self.failures.push(format!("{case}, as decoded by the engine: {e}"));
            return;
        }
        for (mode, name) in MODES {
            let encoded = Encoder::encode(sent.clone(), mode);
            let outcome = match echo(&encoded.buf) {
                None => Err("the echo entry gave no answer".to_string()),
                Some(answer) => match Decoder::new(&encoded, answer.bytes()).decode() {
                    Err(e) => Err(format!("decoding failed: {e}")),
                    Ok(got) => {
                        let text_runs = mode == ECHO_CALL_SITE;
                        let want = items(&moved(stream, mode), text_runs);
                        compare(&items(&got, text_runs), &want, text_runs)
                    }
                },
            };
            if let Err(e) = outcome {
                let mut shown = stream.to_string();
                if shown.len() > 300 {
                    let mut end = 300;
                    while !shown.is_char_boundary(end) {
                        end -= 1;
                    }
                    shown.truncate(end);
                }
                self.failures.push(format!("{case}, {name}: {e}\n  stream: {shown}"));
                return;
            }
        }
    }

    /// Groups nested as deep as the engine accepts go through; one more level reaches
    /// the engine without the content of the group beyond the cap, at its spans.
    fn nesting(&mut self) {
        for depth in [MAX_NESTING_DEPTH, MAX_NESTING_DEPTH + 1] {
            let mut stream: TokenStream = TokenTree::Ident(Ident::new("x", self.span())).into();
            // The same groups with the innermost one empty.
            let mut cut = TokenStream::new();
            for level in 0..depth {
                let delimiter =
                    [Delimiter::Parenthesis, Delimiter::Bracket, Delimiter::Brace, Delimiter::None][level % 4];
                let span = self.span();
                let mut group = Group::new(delimiter, stream);
                group.set_span(span);
                stream = TokenTree::Group(group).into();
                let mut group = Group::new(delimiter, cut);
                group.set_span(span);
                cut = TokenTree::Group(group).into();
            }
            let case = format!("{depth} nested groups");
            if depth <= MAX_NESTING_DEPTH {
                self.check(&case, &stream);
            } else {
                self.check_as(&case, &stream, &cut);
            }
        }
    }
}

fn echo(input: &[u8]) -> Option<Answer> {
    let mut ptr: *mut u8 = std::ptr::null_mut();
    let mut len: usize = 0;
    // SAFETY: as for mishap_expand, whose contract the echo entry keeps.
    let status = unsafe { mishap_roundtrip_echo(input.as_ptr(), input.len(), &mut ptr, &mut len) };
    (status == 0 && !ptr.is_null()).then_some(Answer { ptr, len })
}

/// The tokens as cpp/bridge/echo.cpp describes them, with the span ids that the
/// encoder gives: 0 is the call site, then one per token in pre-order and three per
/// group.
fn describe(stream: &TokenStream, next: &mut u32, out: &mut String) {
    use std::fmt::Write as _;
    for tree in stream.clone() {
        let id = *next;
        *next += 1;
        let _ = match tree {
            TokenTree::Group(group) => {
                *next += 2;
                let delimiter = match group.delimiter() {
                    Delimiter::Parenthesis => 0,
                    Delimiter::Brace => 1,
                    Delimiter::Bracket => 2,
                    Delimiter::None => 3,
                };
                let _ = writeln!(out, "G{delimiter} {id} {} {}", id + 1, id + 2);
                describe(&group.stream(), next, out);
                writeln!(out, "E")
            }
            TokenTree::Ident(ident) => {
                let text = ident.to_string();
                match text.strip_prefix("r#") {
                    Some(name) => writeln!(out, "I {id} 1 {name}"),
                    None => writeln!(out, "I {id} 0 {text}"),
                }
            }
            TokenTree::Punct(punct) => {
                let spacing = if punct.spacing() == Spacing::Joint { 'J' } else { 'A' };
                writeln!(out, "P {id} {}{spacing}", punct.as_char())
            }
            TokenTree::Literal(literal) => writeln!(out, "L {id} {literal}"),
        };
    }
}

/// `text` as echo.cpp writes it into a string literal.
fn string_literal(text: &str) -> String {
    let mut out = String::from("\"");
    for c in text.chars() {
        match c {
            '\\' | '"' => {
                out.push('\\');
                out.push(c);
            }
            '\n' => out.push_str("\\n"),
            c if (c as u32) < 0x20 || c as u32 == 0x7f => out.push_str(&format!("\\x{:02x}", c as u32)),
            c => out.push(c),
        }
    }
    out.push('"');
    out
}

/// `stream` with its spans moved as the echo entry moves them in `mode`.
fn moved(stream: &TokenStream, mode: u32) -> TokenStream {
    let to =
        |span: Span| if mode & ECHO_CALL_SITE != 0 { Span::call_site() } else { Span::call_site().located_at(span) };
    if mode == 0 {
        return stream.clone();
    }
    let mut out = Vec::new();
    for tree in stream.clone() {
        out.push(match tree {
            TokenTree::Group(group) => {
                let mut moved_group = Group::new(group.delimiter(), moved(&group.stream(), mode));
                moved_group.set_span(to(group.span()));
                TokenTree::Group(moved_group)
            }
            TokenTree::Ident(mut ident) => {
                ident.set_span(to(ident.span()));
                TokenTree::Ident(ident)
            }
            TokenTree::Punct(mut punct) => {
                punct.set_span(to(punct.span()));
                TokenTree::Punct(punct)
            }
            TokenTree::Literal(mut lit) => {
                if literal::is_safe(&lit.to_string()) {
                    lit.set_span(to(lit.span()));
                }
                TokenTree::Literal(lit)
            }
        });
    }
    out.into_iter().collect()
}

/// One token of a stream laid out flat: what it is, and its span's debug form. A
/// punctuation character also notes whether its spacing glues it to the next tree of
/// its stream (another punctuation character other than an apostrophe), or makes a
/// lifetime.
enum Item {
    Open(Delimiter, String),
    Close,
    Ident(String, String),
    Literal(String, String),
    Punct(char, Spacing, String, bool),
}

fn items(stream: &TokenStream, through_invisible: bool) -> Vec<Item> {
    let mut out = Vec::new();
    let mut stack = vec![stream.clone().into_iter().peekable()];
    while let Some(top) = stack.last_mut() {
        let Some(tree) = top.next() else {
            stack.pop();
            if !stack.is_empty() {
                out.push(Item::Close);
            }
            continue;
        };
        let span = format!("{:?}", tree.span());
        match tree {
            TokenTree::Group(group) => {
                if through_invisible && group.delimiter() == Delimiter::None {
                    // Looked through: no Open, and no Close when it ends.
                    out.extend(items(&group.stream(), true));
                    continue;
                }
                out.push(Item::Open(group.delimiter(), span));
                stack.push(group.stream().into_iter().peekable());
            }
            TokenTree::Ident(ident) => out.push(Item::Ident(ident.to_string(), span)),
            TokenTree::Literal(literal) => out.push(Item::Literal(literal.to_string(), span)),
            TokenTree::Punct(punct) => {
                let ch = punct.as_char();
                let glued = ch == '\'' || matches!(top.peek(), Some(TokenTree::Punct(p)) if p.as_char() != '\'');
                out.push(Item::Punct(ch, punct.spacing(), span, glued));
            }
        }
    }
    out
}

fn show(item: Option<&Item>) -> String {
    match item {
        None => "the end".to_string(),
        Some(Item::Open(d, span)) => format!("open {d:?} at {span}"),
        Some(Item::Close) => "close".to_string(),
        Some(Item::Ident(text, span)) => format!("identifier `{text}` at {span}"),
        Some(Item::Literal(text, span)) => format!("literal `{}` at {span}", text.escape_debug()),
        Some(Item::Punct(ch, spacing, span, _)) => format!("punct `{ch}` {spacing:?} at {span}"),
    }
}

/// The first difference of `got` from `want`. With `text_runs`, the spacing of a
/// punctuation character counts only where it glues (see Item): elsewhere the text of a
/// run cannot keep it.
fn compare(got: &[Item], want: &[Item], text_runs: bool) -> Result<(), String> {
    for i in 0..got.len().max(want.len()) {
        let same = match (got.get(i), want.get(i)) {
            (Some(Item::Open(a, sa)), Some(Item::Open(b, sb))) => a == b && sa == sb,
            (Some(Item::Close), Some(Item::Close)) => true,
            (Some(Item::Ident(a, sa)), Some(Item::Ident(b, sb))) => a == b && sa == sb,
            (Some(Item::Literal(a, sa)), Some(Item::Literal(b, sb))) => a == b && sa == sb,
            (Some(Item::Punct(a, pa, sa, _)), Some(Item::Punct(b, pb, sb, glued))) => {
                a == b && sa == sb && (pa == pb || (text_runs && !glued))
            }
            _ => false,
        };
        if !same {
            return Err(format!("token {i}: got {}, expected {}", show(got.get(i)), show(want.get(i))));
        }
    }
    Ok(())
}
