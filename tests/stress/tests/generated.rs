//! Every generated type formats, chains and converts as its definition says.

#[test]
fn every_generated_type_behaves_as_defined() {
    let failures = mishap_stress::check_all();
    assert!(failures.is_empty(), "{} failures:\n{}", failures.len(), failures.join("\n"));
}

#[test]
fn types_nested_to_the_cap_expand() {
    assert_eq!(mishap_stress::DeepMessage.to_string(), "deep 1");
    assert_eq!(mishap_stress::DeepField { f: 7 }.to_string(), "field 7");
}
