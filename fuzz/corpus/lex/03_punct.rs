a::b -> c => d == e != f <= g >= h && i || j += k -= l *= m /= n %= o ^= p &= q |= r <<= s >>= t ... u ..= v # $ @ ~ ? ! ;
r#match é ü_ident ℮x _ __ r#_x
