let s = "esc \n \t \\ \" \x7f \u{1F600} line \
    continued";
let r = r##"raw "# still"##;
let b = b"bytes\x00"; let bc = b'\''; let c = 'c'; let e = '\u{e9}';
let cs = c"cstr"; let cr = cr#"x"#; let br = br"raw bytes";
let n = [0, 1_000u32, 0x1F_u8, 0o17, 0b1010i64, 1.5e3, 2.0f32, 1e-7, 3., 1f64];
