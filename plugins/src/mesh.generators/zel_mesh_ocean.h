// The FFT ocean as meshes: a flat sea of 3 x 3 tiles, and the same patch bent into a tube. Each
// instance computes its surface on one worker thread of its own, started by the first run, into
// the back one of two meshes; run hands the finished mesh over and posts the next job.
#ifndef ZEL_MESH_OCEAN_H
#define ZEL_MESH_OCEAN_H

#include <pthread.h>
#include <semaphore.h>

#include <cstdint>

#include "zel_mesh_generators_common.h"
#include "zel_mesh_ocean_simulation.h"

// The worker, the two meshes and the hand-over both ocean modules share.
class module_mesh_ocean_worker_base : public zel_module {
 public:
  module_mesh_ocean_worker_base();
  ~module_mesh_ocean_worker_base() override;
  bool init() override { return true; }
  void run() override;

  Alaska simulation;
  zel_mesh<float>* mesh_a = nullptr;
  zel_mesh<float>* mesh_b = nullptr;
  zel_mesh<float>* back_mesh = nullptr;  // the one the worker fills next
  zel_module_param_mesh* mesh_out = nullptr;

  pthread_t worker;
  bool worker_started = false;
  pthread_mutex_t job_lock;   // the simulation, the back mesh, the finished counter, the job inputs
  pthread_mutex_t stop_lock;  // the stop request
  sem_t job_semaphore;        // one post per job
  int finished = 0;
  int stop_request = 0;

 protected:
  // Both meshes and the back mesh pointer, as declare_params sets them up.
  void make_meshes();
  // Copies what the next job needs (run holds the job lock, or no worker exists yet).
  virtual void copy_job_inputs() = 0;
  // One surface into the back mesh, on the worker under the job lock.
  virtual void job() = 0;
  // The name the join failure lines begin with.
  virtual const char* name() const = 0;
  // Stops and joins the worker; derived destructors call it before their own members go.
  void stop_worker();

 private:
  static void* worker_main(void* self);
  bool worker_stopped = false;
};

class module_mesh_ocean_threaded : public module_mesh_ocean_worker_base {
 public:
  ~module_mesh_ocean_threaded() override { stop_worker(); }
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

  zel_module_param_float* time_speed = nullptr;
  zel_module_param_float* wave_speed = nullptr;
  zel_module_param_float* wind_speed = nullptr;
  zel_module_param_float* wind_speed_x = nullptr;
  zel_module_param_float* wind_speed_y = nullptr;
  zel_module_param_int* normals_only = nullptr;

  struct inputs {
    float time_speed = 0.0f;
    float wind_x = 0.0f;
    float wind_y = 0.0f;
    int normals_only = 0;
    float real_time = 0.0f;
    bool params_changed = false;
  } job_inputs;

 protected:
  void copy_job_inputs() override;
  void job() override;
  const char* name() const override { return "ocean_threaded"; }
};

class module_mesh_ocean_tunnel_threaded : public module_mesh_ocean_worker_base {
 public:
  ~module_mesh_ocean_tunnel_threaded() override { stop_worker(); }
  void module_info(zel_module_info* info) override;
  void declare_params(zel_module_param_list& in, zel_module_param_list& out) override;

  zel_module_param_float* time_speed = nullptr;
  float accumulated_time = 0.0f;

  struct inputs {
    float time_speed = 0.0f;
    float real_frame_delta = 0.0f;
  } job_inputs;

 protected:
  void copy_job_inputs() override;
  void job() override;
  const char* name() const override { return "ocean_tunnel_threaded"; }
};

#endif
