//! The literal texts that are rebuilt from text: string literals (plain with valid
//! escapes, or raw) and integer literals, each with an optional suffix. The compiler
//! answers malformed literal text with an error of its own and a panic of the macro,
//! so text outside this set is refused before it reaches `Literal::from_str`.
//! Literals that the engine hands back unchanged are reused and never come here.
//!
//! The same rules decide, in syntax/wire.cpp, which literals may go into a text run.

pub(crate) fn is_safe(s: &str) -> bool {
    let b = s.as_bytes();
    match b.first() {
        Some(b'"') => match string_body(s, 1) {
            Some(end) => is_suffix(&s[end..]),
            None => false,
        },
        Some(b'r') if matches!(b.get(1), Some(b'"' | b'#')) => raw_string(s),
        Some(_) => int(s),
        None => false,
    }
}

/// The body of a "..." literal from `i` (just past the opening quote); the index past
/// the closing quote.
fn string_body(s: &str, mut i: usize) -> Option<usize> {
    let b = s.as_bytes();
    while i < b.len() {
        match b[i] {
            b'"' => return Some(i + 1),
            b'\r' => return None, // a bare carriage return
            b'\\' => {
                i += 1;
                match *b.get(i)? {
                    b'n' | b'r' | b't' | b'\\' | b'0' | b'\'' | b'"' | b'\n' => i += 1,
                    b'x' => {
                        let (hi, lo) = (*b.get(i + 1)?, *b.get(i + 2)?);
                        if !(b'0'..=b'7').contains(&hi) || !lo.is_ascii_hexdigit() {
                            return None;
                        }
                        i += 3;
                    }
                    b'u' => {
                        if b.get(i + 1) != Some(&b'{') {
                            return None;
                        }
                        i += 2;
                        let start = i;
                        while i < b.len() && b[i].is_ascii_hexdigit() && i - start < 6 {
                            i += 1;
                        }
                        if i == start || b.get(i) != Some(&b'}') {
                            return None;
                        }
                        let value = u32::from_str_radix(&s[start..i], 16).ok()?;
                        char::from_u32(value)?;
                        i += 1;
                    }
                    _ => return None,
                }
            }
            _ => i += 1, // `s` is a str: multi-byte characters are whole
        }
    }
    None
}

fn raw_string(s: &str) -> bool {
    let rest = &s[1..];
    let hashes = rest.bytes().take_while(|&c| c == b'#').count();
    let Some(body) = rest[hashes..].strip_prefix('"') else { return false };
    if hashes > 255 {
        return false;
    }
    let b = body.as_bytes();
    for (i, &c) in b.iter().enumerate() {
        if c == b'\r' {
            return false;
        }
        if c == b'"' && b.len() - i > hashes && b[i + 1..i + 1 + hashes].iter().all(|&h| h == b'#')
        {
            return is_suffix(&body[i + 1 + hashes..]);
        }
    }
    false
}

fn is_suffix(s: &str) -> bool {
    let mut bytes = s.bytes();
    match bytes.next() {
        None => true,
        Some(c) if c.is_ascii_alphabetic() => bytes.all(|c| c.is_ascii_alphanumeric() || c == b'_'),
        Some(_) => false,
    }
}

fn int(s: &str) -> bool {
    let b = s.as_bytes();
    let (base, start) = match b {
        [b'0', b'x', ..] => (16, 2),
        [b'0', b'o', ..] => (8, 2),
        [b'0', b'b', ..] => (2, 2),
        [c, ..] if c.is_ascii_digit() => (10, 0),
        _ => return false,
    };
    let mut i = start;
    let mut digits = 0;
    while i < b.len() {
        let c = b[i];
        let is_digit = if base == 16 { c.is_ascii_hexdigit() } else { c.is_ascii_digit() };
        if c != b'_' && !is_digit {
            break;
        }
        if c != b'_' {
            if (base == 8 && c > b'7') || (base == 2 && c > b'1') {
                return false;
            }
            digits += 1;
        }
        i += 1;
    }
    digits > 0
        && matches!(
            &s[i..],
            "" | "u8" | "u16" | "u32" | "u64" | "u128" | "usize" | "i8" | "i16" | "i32" | "i64"
                | "i128" | "isize"
        )
}

#[cfg(test)]
mod tests {
    use super::is_safe;

    #[test]
    fn safe_and_unsafe_texts() {
        for ok in [
            "\"\"", "\"plain\"", "\"a {0} b\"", r#""\n\r\t\\\0\'\"""#, r#""\x7f""#, r#""\u{1F600}""#,
            "\"line \\\n   next\"", "\"é\"", "\"x\"suffix", r#"r"raw \q""#, "r#\"has \" quote\"#",
            "r##\"a\"#b\"##", "0", "42", "1_000", "7u8", "0x1F", "0xffusize", "0o17", "0b1010_i32",
        ] {
            assert!(is_safe(ok), "{ok}");
        }
        for bad in [
            "", "\"", "\"abc", r#""\q""#, r#""\x80""#, r#""\x7""#, r#""\u{}""#, r#""\u{D800}""#,
            r#""\u{110000}""#, r#""\u{1234567}""#, r#""\u1234""#, "\"cr\rlf\"", "\"x\"_", "\"x\"1",
            "\"a\" \"b\"", "r\"open", "r#\"x\"", "r#x", "-1", "1e5", "1.5", "0x", "0b2", "0o8",
            "1foo", "'a'", "b\"x\"", "c\"x\"", "1 ", " 1", "1 // c",
        ] {
            assert!(!is_safe(bad), "{bad}");
        }
    }
}
