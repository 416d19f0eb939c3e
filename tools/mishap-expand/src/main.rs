//! mishap-expand, built by cargo: the tool is C++ (its sources beside this crate's
//! manifest, compiled by build.rs together with the engine), and this program hands it
//! the command line. `cargo install --path tools/mishap-expand` installs it.

use std::ffi::{c_char, c_int, CString};
use std::os::unix::ffi::OsStringExt;

extern "C" {
    fn mishap_expand_main(argc: c_int, argv: *mut *mut c_char) -> c_int;
}

fn main() {
    // Arguments come from C strings, so none holds a NUL byte.
    let args: Vec<CString> =
        std::env::args_os().map(|arg| CString::new(arg.into_vec()).unwrap_or_default()).collect();
    let mut argv: Vec<*mut c_char> = args.iter().map(|arg| arg.as_ptr().cast_mut()).collect();
    argv.push(std::ptr::null_mut());
    // SAFETY: argv holds args.len() NUL-terminated strings that outlive the call, then a
    // null pointer, as a C main receives them; the tool does not write to them.
    let code = unsafe { mishap_expand_main(args.len() as c_int, argv.as_mut_ptr()) };
    std::process::exit(code);
}
