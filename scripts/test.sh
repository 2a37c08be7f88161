#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The Debian 13 root whose OpenSSH 10 and OpenSSL 3.5 the tests run as peers.
VORN_PEER_ROOT="$(bash scripts/peer-root.sh)"
export VORN_PEER_ROOT
# The npm packages run under node as independent peers (ML-KEM).
VORN_NPM_PEERS="$(bash scripts/npm-peers.sh)"
export VORN_NPM_PEERS

jobs="${VORN_JOBS:-$(nproc)}"
export CTEST_OUTPUT_ON_FAILURE=1
# With VORN_PRUNE=1 (CI sets it) each build tree is removed once its tests
# have passed, so the disk holds one tree at a time.
prune() {
  if [ "${VORN_PRUNE:-0}" = 1 ]; then rm -rf "$1"; fi
}

bash scripts/build.sh build-release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_BENCH=ON
ctest --test-dir build-release -j"$jobs" --timeout 900
prune build-release

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVORN_SANITIZE=ON -DVORN_EXAMPLES=OFF
ctest --test-dir build-asan -j"$jobs" --timeout 900 -LE no-sanitizer
prune build-asan

# The thread pool, tasks, chains and callbacks once more under ThreadSanitizer.
unset ASAN_OPTIONS LSAN_OPTIONS
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
tsan_tests=(frame_test_task frame_test_task_chain frame_test_thread_pool
            frame_test_thread_pool_cleanup frame_test_callbacks frame_test_task_faces
            frame_test_progress_monitor frame_test_clsbase frame_test_logger
            frame_test_faces frame_test_historian frame_test_progress_events frame_test_settings_cleanup
            util_test_string_array_task util_test_csv_faces core_test_objects encoding_test_codepage_threads
            xml_test_xml_threads xml_test_xml_object xml_test_xml_path
            compress_test_gzip_faces compress_test_compress_progress compress_test_gzip_blocks frame_test_work_group archive_test_zip_threads
            compress_test_ppmd_driver_threads archive_test_tar_faces archive_test_zip_faces
            crypto_test_random_threads pubkey_test_pubkey_threads tls_test_tls_threads tls_test_tls_server_alerts
            tls_test_tls_server_sessions
            cert_test_trusted_roots_class
            crypt2_test_crypt2_faces
            compress_test_compression_faces compress_test_bz2_class_faces compress_test_unix_compress_class_faces
            email_test_email_faces mime_test_mime_faces mail_test_mailman_faces bounce_test_bounce
            pubkey_test_pubkey_faces pubkey_test_pubkey_wide_faces pkcs_test_pfx_work dkim_test_dkim_peer
            sftp_test_sftp_faces sftp_test_sftp_entries ssh_test_scp_faces ftp_test_ftp_trees
            web_test_spider_faces web_test_rss_atom web_test_feed_wide_faces mht_test_mht_archive
            util_test_xmp util_test_omadrm
            net_test_socket_class net_test_socks_server
            http_test_http_modes http_test_http_faces http_test_http_auth
            http_test_http_response_framing http_test_http_redirect_hops
            mime_test_mime_threads ftp_test_ftp_async
            ssh_test_ssh_tunnel ssh_test_ssh_faces
            web_test_upload web_test_cgi web_test_cache_store
            imap_test_imap_faces imap_test_imap_ssh mail_test_mailman_ssh)
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORN_TSAN=ON \
  -DVORN_OBJC=OFF -DVORN_EXAMPLES=OFF >/dev/null
built=()
targets="$(cmake --build build-tsan --target help)"
for t in "${tsan_tests[@]}"; do
  if grep -q "^$t:" <<<"$targets"; then built+=("$t"); fi
done
cmake --build build-tsan -j"$jobs" --target "${built[@]}"
# One process per test, as ctest runs them: some need a pool with no workers
# yet. The test programs run side by side, their cases one after another; a
# failing case prints the run that failed, sanitizer report included.
tsan_logs="$(mktemp -d)"
trap 'rm -rf "$tsan_logs"' EXIT
tsan_one() {
  local t="$1" c
  cd build-tsan/tests
  for c in $("./$t" --gtest_list_tests | awk '/^[^ ]/{s=$1} /^  /{print s $1}'); do
    if ! "./$t" --gtest_filter="$c" >"$tsan_logs/$t.log" 2>&1; then
      { echo "tsan: $t $c FAILED"; cat "$tsan_logs/$t.log"; } | cat
      return 1
    fi
  done
  echo "tsan: $t ok"
}
export -f tsan_one
export tsan_logs
printf '%s\0' "${built[@]}" | xargs -0 -P "$jobs" -n 1 bash -c 'tsan_one "$1"' _
prune build-tsan

# Every fuzz target over its seed corpus, so a crash found once stays fixed.
bash scripts/build-fuzz.sh build-fuzz
bash fuzz/run.sh build-fuzz 20000
prune build-fuzz
