#!/usr/bin/env bash
# A machine that shuts down sends SIGTERM to everything at the same moment:
# the program, its meter and its X server. Whichever the program meets first,
# the signal (save, disconnect, end with 0) or the lost display (save, end
# with 1), it must end within seconds with the rows it buffered in its file.
# Four programs, each with its own meter, X server and HOME, get the three
# signals in four different orders; the last one loses its X server 30 ms
# after its own signal, amid the signal's save and disconnect.
set -u
source "$(dirname "$0")/lib.sh"
app=$1

e2e_begin shutdown_at_once 300
e2e_require xdotool
root=$E2E_TMP
orders=("app sim x" "x app sim" "sim x app" "app sim 0.03 x")
declare -a app_pid sim_pid x_pid sim_log home
for i in "${!orders[@]}"; do
  E2E_TMP=$root/run$i
  export HOME=$E2E_TMP/home
  mkdir -p "$HOME"
  unset DISPLAY
  e2e_start_x
  e2e_start_sim_tcp --model zmt3
  e2e_start_app "$app" -c -s 0 -a 127.0.0.1 -p "$SIM_PORT"
  # One start at a time: four at once load the machine enough to make a
  # meter stamp its requests late.
  e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 30
  app_pid[i]=$APP_PID sim_pid[i]=$SIM_PID x_pid[i]=$X_PID sim_log[i]=$SIM_LOG home[i]=$HOME
done
E2E_TMP=$root

# Saving opens 52 s after the start: 80 readings at 0.75 s take longer.
for i in "${!orders[@]}"; do
  SIM_LOG=${sim_log[i]} e2e_wait_log " fc=4 addr=6 count=70 status=served values=" 120 80
done

# One kill per run sends the signals in the order given, microseconds apart;
# a number in the order is a pause between two kills.
for i in "${!orders[@]}"; do
  pids=()
  for who in ${orders[i]} 0; do
    case $who in
      app) pids+=("${app_pid[i]}") ;;
      sim) pids+=("${sim_pid[i]}") ;;
      x) pids+=("${x_pid[i]}") ;;
      *)
        kill -TERM "${pids[@]}"
        pids=()
        sleep "$who"
        ;;
    esac
  done
done

codes=()
for i in "${!orders[@]}"; do
  e2e_wait_exit "${app_pid[i]}" 15
  ((E2E_EXIT_CODE == 0 || E2E_EXIT_CODE == 1)) ||
    e2e_fail "run $i (${orders[i]}): the program ended with $E2E_EXIT_CODE: $(tail -n 5 "$root/run$i/app.out")"
  codes+=("$E2E_EXIT_CODE")
done
for i in "${!orders[@]}"; do
  e2e_measurement_file "${home[i]}/Documents/Tarv Quorvin Service/ZMT3/127.0.0.1" 1
  SIM_LOG=${sim_log[i]} e2e_check_file "$MEAS_FILE" 0.75 --device 1 --min-rows 70
done

echo "PASS: four programs signalled with their meter and X server ended with codes ${codes[*]}" \
  "and kept their rows"
