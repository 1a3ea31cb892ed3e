# Kills the web process under the lost_process page once its worker's
# program runs, looks at what the window shows, checks the worker's program
# was stopped, and reloads the page as a person would (a click on the button).
for _ in $(seq 50); do [ -s child.pid ] && break; sleep 0.1; done
victims=$(pgrep -P "$NB_PROGRAM_PID" WebKitWebProces)
echo "killing web processes: $victims"
kill -KILL $victims
sleep 3
shot lost
if kill -0 "$(cat child.pid)" 2> /dev/null; then echo "worker program alive"; else echo "worker program stopped"; fi
window=$(xdotool search --onlyvisible --pid "$NB_PROGRAM_PID" | tail -n 1)
echo "window: $window"
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT / 2 + 58)) click 1
sleep 2; shot reloaded
