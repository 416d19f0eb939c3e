//! Runs the property check of the encoder and the decoder (src/roundtrip.rs). The
//! tokens below only lend their spans, all distinct, to the generated streams.

#[test]
fn encoder_and_decoder_round_trip() {
    let failures: &[&str] = mishap_roundtrip::roundtrip!(
        alpha beta 1 "two" (three) [four] {five} six.seven ::eight
        nine + ten - 'eleven twelve
        é 東京 r#type
    );
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}
