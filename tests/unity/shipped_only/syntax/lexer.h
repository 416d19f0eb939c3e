// Stands in for syntax/lexer.h where the engine is compiled as the proc-macro crate ships
// it, which leaves that module out.
#error "the engine as shipped does not carry syntax/lexer.h"
